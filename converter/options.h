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

// The version line: "tessly v1.00" and the copyright notice, no newline.
extern const char tessly_banner[];

// Prints the usage text on standard output, with the invocation name.
void print_usage(const char* invocation);
