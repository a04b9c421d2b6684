// tessly-disk's command line: the option scan, the usage line and the help
// text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conversion_limits.h"
#include "tessly.h"

// What the command line asks for.
enum {
    disk_list = 0,   // IMAGE: list the files
    disk_one_file,   // IMAGE NAME: one file's bytes on standard output
    disk_extract,    // -x DIR IMAGE: every file into DIR
    disk_convert,    // -c DIR IMAGE: every picture into DIR, converted
    disk_new,        // -n IMAGE: a new, blank disc
    disk_write,      // -w IMAGE FILE...: files put on the disc
    disk_remove,     // -r IMAGE NAME...: files removed from the disc
    disk_help,
    disk_version,
    disk_usage_error
};

struct disk_options {
    const char* image = nullptr;
    const char* name = nullptr;   // with disk_one_file
    const char* folder = nullptr; // with -x and -c
    convert_flags flags{};        // -a, -d, -i, with -c
    int png = 0;                  // -p, with -c
    int format = 180;             // --format=pcw180 or pcw720, with -n: 180 or 720
    int user = 0;                 // -u U, with -w
    int user_given = 0;
    int replace = 0;              // -f: with -w replace files, with -r remove read-only files too
    int quiet = 0;                // -q: no summary, in the modes that write
    std::vector<const char*> operands; // after the image: with -w the files, with -r the names
    std::uint64_t max_pixels = batch_max_pixels; // --max-pixels, with -c and the listing; 0 none
    int max_pixels_given = 0;
    std::uint64_t max_output = batch_max_output; // --max-output in bytes, with -c; 0 none
};

// Scans the arguments after the program name. Options may be combined
// (-di, -wf), and -x, -c and -u take the rest of their argument or the
// next one as their value (-cout, -c out, -u3); --max-pixels and
// --max-output take their value after '=' or in the next argument.
// Returns what is asked for; with disk_usage_error the reason is in
// `message`.
int scan_disk_arguments(int argc, char** argv, disk_options* o, char* message, std::size_t message_size);

extern const char disk_banner[];
extern const char disk_usage_line[];

// Prints the help text on standard output.
void print_disk_help();
