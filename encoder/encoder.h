// tessly-encode: writes a PBM image as an MDA area file with the smallest
// body of the chosen encoding. shared/mda_format.h describes the format.
#pragma once

#include <cstddef>
#include <cstdio>

#include "maplib.h"
#include "mda_format.h"

// The three options, each 0 or 1.
struct encode_flags {
    int byte_runs; // -2: a byte-run body (version v1.00), else row packets (v1.30)
    int doubled;   // -d: the picture has every row twice; rows 0, 2, 4, ... are kept
    int inverted;  // -i: the picture's colours are inverted; a black pixel is a set bit
};

// What the command line asks for.
enum { encode_run = 0, encode_help = 1, encode_version = 2, encode_usage_error = 3 };

// Scans the arguments after the program name: flags may be combined
// ("-di"), "--" ends the options, "--help" and "--version" are the long
// forms. Returns encode_run with *flags and *infile set (null when no file
// is named), encode_help, encode_version, or encode_usage_error with what
// was wrong in `message`.
int scan_encode_arguments(int argc, char** argv, encode_flags* flags, const char** infile, char* message,
                          std::size_t message_size);

// "tessly-encode v1.00" and the copyright notice, no newline.
extern const char encoder_banner[];

// "Usage: tessly-encode [ -2 ] [ -d ] [ -i ] [ -- ] [ pbmfile ]", no newline.
extern const char encoder_usage_line[];

// Prints the help text on standard output.
void print_encoder_help();

// The encoding: reads a PBM image from `in` and writes the MDA file on
// `out`, nothing until the whole image has been read and encoded. Every
// failure is reported through pm_error. The caller opens and closes both
// streams.
void encode_pbm(std::FILE* in, std::FILE* out, encode_flags flags);

// The encoding over bytes in memory, for callers inside another program
// (the tests, the fuzzers): encodes the PBM image of `size` bytes at `data`
// into result->output, or returns -1 with pm_error's message in
// result->message. Whatever the encoding held is released on every path.
int encode_pbm_bytes(const unsigned char* data, std::size_t size, encode_flags flags, pm_bytes_result* result);
