// maplib: the small portable-map library behind tessly.
//
// Program start-up, opening the input, little-endian reads, the pixel
// array, PBM output and input, PNG output, fatal error reports, and running
// a program's work over bytes in memory. Pixels are one byte each: 0 is
// white, 1 is black (the PBM meaning); no other value is allowed.
//
// Each room has its own file: blocks_*.cpp (where large blocks of memory
// come from), arrays.cpp, pbm_write.cpp, pbm_read.cpp, png_write.cpp,
// errors.cpp, little_endian.cpp, run_on_bytes.cpp, and the start-up and
// file code of each system in posix/ and windows/, of which the build
// takes one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// pm_getc and PM_MAIN, which differ from system to system.
#include "pm_platform.h"

// Start-up: sets the program name used in error reports, the last path
// component of argv[0] (on Windows after either separator, and without
// ".exe"), and on Windows puts standard input and output in binary mode, so
// that no byte is translated. Takes no arguments out of the vector.
void pbm_init(int* argcP, char* argv[]);

// errno after a write to standard output failed. Windows reports a pipe
// whose reader has gone in its own ways; that is EPIPE here, as on other
// systems.
int pm_write_errno();

// Opens a file for reading bytes. Never returns null: a file that cannot be
// opened, or a directory, is reported through pm_error. On Windows any name
// opens as an ordinary file (CON, aux.mda, a name ending in a dot, a path
// past 260 characters).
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
//
// The memory of a large array is not touched until it is written, so a
// picture that asks for gigabytes costs nothing until its pixels come;
// pm_populate_rows asks for rows about to be written in one go, which is
// faster than taking them a page at a time.
unsigned char** pm_allocarray(std::size_t cols, std::size_t rows, std::size_t elsize);

// Releases an array from pm_allocarray.
void pm_freearray(unsigned char** array, std::size_t rows);

// A hint that rows [first, end) of an array of `rows` rows are about to be
// written: where the system allows it, their memory is provided now, in one
// call. Changes no pixel.
void pm_populate_rows(unsigned char** array, std::size_t rows, std::size_t first, std::size_t end);

// Writes one PBM image of `rows` rows of `cols` pixels: the plain form
// ("P1") when `plain` is non-zero, the raw form ("P4") otherwise, and
// flushes the stream. Returns 0, or -1 when a write fails (errno tells why).
int pbm_writepbm(std::FILE* f, unsigned char** bits, std::size_t cols, std::size_t rows, int plain);

// Writes one PNG image of `rows` rows of `cols` pixels, 1-bit greyscale,
// and flushes the stream. Returns 0, or -1 when a write fails (errno tells
// why); a picture with no rows or no columns, which PNG cannot hold, is
// refused with EINVAL. Built into maplib_png, which needs zlib.
int pm_writepng(std::FILE* f, unsigned char** bits, std::size_t cols, std::size_t rows);

// Flushes standard output; a failure to write is reported through
// pm_error as "Cannot write to standard output: <reason>".
void pm_flush_stdout();

// Reports a fatal error as "<program>: <message>" on standard error and
// ends the program with status 1. The message is a printf format and ends
// in a newline.
[[noreturn]] void pm_error(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Reports a failure that does not end the program, as "<program>:
// <message>" on standard error, as pm_error reports (a printf format ending
// in a newline); the program goes on.
void pm_message(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The name pm_error puts before its messages (pbm_init sets it).
void pm_set_program_name(const char* name);

// PBM input. Formats: the plain form ("P1") and the raw form ("P4").
enum { pbm_plain_format = 1, pbm_raw_format = 4 };

// Reads the header of a PBM image: the magic, then the width and the
// height as decimal numbers, with whitespace (space, TAB, CR, LF, VT, FF)
// and comments ('#' to the end of the line) before each number. In the raw
// form the one whitespace character after the height is read too. Anything
// else is reported through pm_error.
void pbm_readpbminit(std::FILE* f, int* cols, int* rows, int* format);

// Reads the next row of `cols` pixels into `packed`, (cols + 7) / 8 bytes,
// the leftmost pixel in the most significant bit, 1 black, the bits past
// the last pixel 0. A raster that ends early, or in the plain form a
// character that is not a digit 0 or 1, whitespace or a comment, is
// reported through pm_error.
void pbm_readpbmrow_packed(std::FILE* f, unsigned char* packed, int cols, int format);

// In-process callers (the tests, the fuzzers, the web page, the disk
// reader) run a whole program's work through pm_run_caught: while `run` is
// running, pm_error prints nothing and, instead of ending the process, ends
// `run` by an exception that pm_run_caught catches. Returns 0 when `run`
// returned, or -1 with pm_error's message (ending in a newline) in
// `message`. This is the only place the library's fatal reports do not end
// the process.
int pm_run_caught(void (*run)(void* context), void* context, char* message, std::size_t message_size);

// What a run over bytes in memory gave.
struct pm_bytes_result {
    std::vector<unsigned char> output; // what it wrote; empty when it failed
    std::size_t consumed = 0;          // input bytes it read
    std::string message;               // pm_error's message (with its newline) when it failed
};

// Runs run(context, in, out) through pm_run_caught, with `in` a stream that
// reads the `size` bytes at `data` (none at all when size is 0) and `out` a
// stream whose bytes end in result->output. Returns 0, or -1 with the
// message in result->message. Every in-process caller goes through here.
int pm_run_on_bytes(void (*run)(void* context, std::FILE* in, std::FILE* out), void* context,
                    const unsigned char* data, std::size_t size, pm_bytes_result* result);
