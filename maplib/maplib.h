// maplib: the small portable-map library behind tessly.
//
// Program start-up, opening the input, little-endian reads, the pixel
// array, PBM output and fatal error reports. Pixels are one byte each:
// 0 is white, 1 is black (the PBM meaning); no other value is allowed.
#pragma once

#include <cstddef>
#include <cstdio>

// Sets the program name used in error reports (the last path component of
// argv[0]). Takes no arguments out of the vector.
void pbm_init(int* argcP, char* argv[]);

// Opens a file for reading bytes. Never returns null: a file that cannot be
// opened, or a directory, is reported through pm_error.
std::FILE* pm_openr(const char* name);

// Closes a stream from pm_openr.
void pm_close(std::FILE* f);

// Reads a signed 16-bit value, least significant byte first. Returns 0, or
// -1 (leaving *s untouched) when the stream ends or fails first.
int pm_readlittleshort(std::FILE* f, short* s);

// An array of `rows` row pointers, each to `cols` elements of `elsize`
// bytes, in one allocation. The rows follow one another without gaps and
// the first starts 8-byte aligned (on 32-bit targets too), so every row of a
// multiple of 8 bytes starts 8-byte aligned. Null when memory runs out or
// when the total does not fit in a size_t.
unsigned char** pm_allocarray(std::size_t cols, std::size_t rows, std::size_t elsize);

// Releases an array from pm_allocarray.
void pm_freearray(unsigned char** array, std::size_t rows);

// Writes one PBM image of `rows` rows of `cols` pixels: the plain form
// ("P1") when `plain` is non-zero, the raw form ("P4") otherwise, and
// flushes the stream. Returns 0, or -1 when a write fails (errno tells why).
int pbm_writepbm(std::FILE* f, unsigned char** bits, std::size_t cols, std::size_t rows, int plain);

// Reports a fatal error as "<program>: <message>" on standard error and
// ends the program with status 1. The message is a printf format and ends
// in a newline.
[[noreturn]] void pm_error(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Seam for in-process callers (tests, the fuzz harness): while this is
// non-zero, pm_error prints nothing and throws pm_fatal instead of ending
// the process. The program itself never sets it.
extern int pm_error_throws;

struct pm_fatal {
    char message[256];
};
