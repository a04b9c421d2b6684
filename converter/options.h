// tessly's command line: the option scan, the usage text, the version line.
// The programs link it; the page, which has no command line, does not.
#pragma once

#include "tessly.h"

// What the command line asks for.
enum { run_convert = 0, run_usage = 1, run_version = 2 };

// Scans the arguments after the program name into *flags and *infile (left
// null when no file is named). Returns run_convert, or run_usage or
// run_version when the usage text or the version line was asked for; a
// "--version" anywhere among the options beats the usage text.
int scan_arguments(int argc, char** argv, convert_flags* flags, const char** infile);

// The programs that share this command line: tessly, and tessly-png, for
// which -a has no effect.
enum { program_tessly = 0, program_png = 1 };

// The version lines: "tessly v1.00" (or "tessly-png v1.00") and the
// copyright notice, no newline.
extern const char tessly_banner[];
extern const char png_banner[];

// Prints the program's usage text on standard output, with the invocation
// name.
void print_usage(const char* invocation, int program);

// Answers run_usage and run_version for the program (the usage text or the
// version line on standard output, flushed) and returns 1; returns 0 for
// run_convert.
int answer_request(int request, int argc, char** argv, int program);

// tessly and tessly-png share one main (converter/main.cpp); each links a
// file of its own (converter/pbm_program.cpp, png/program.cpp) that names
// the program and gives its conversion of `in` onto `out`.
extern const int this_program; // program_tessly or program_png
void convert_stream(std::FILE* in, std::FILE* out, convert_flags flags, std::uint64_t max_pixels);
