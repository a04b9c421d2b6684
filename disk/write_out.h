// Writing every file of a disc into a folder: copied (-x) or, for the
// pictures, converted (-c).
#pragma once

#include <cstddef>
#include <string>

#include "cpm.h"
#include "command_line.h"

// Copies every file (o.png, o.flags and the limits unused), or with
// `convert` converts every picture (to PBM as tessly does, or with o.png to
// PNG as tessly-png does), into o.folder: user area 0's files into the
// folder, user area U's into folder/U, under the names output_names gives.
// Each file is written under a temporary name beginning with a dot, which
// no output name does, and renamed when complete; a file of the same name
// already there is replaced. The folder is made when missing; when that
// fails the program ends through pm_error. Every file that cannot be read,
// converted or written is reported on standard error ("U:NAME: reason")
// and the others are still written. The folders of user areas 1 to 15 are
// made by tessly-disk, each for the first file written into it: one that
// stands there already as a link, rather than a folder, is refused.
//
// The limits, with `convert`: a picture of more than o.max_pixels pixels
// is refused before anything is allocated for it, and the others are still
// converted. The pictures are taken in listing order, each converted in
// memory and written only if it fits in what is left of o.max_output
// bytes; once one does not, no further picture is converted, and it and
// each one after it is named on standard error. Unless o.quiet, says in
// one line on standard output what was done (write_summary). Returns the
// number of files not written, for whatever reason.
int write_all(const cpm_disk& disk, const disk_options& o, int convert);

// What write_all did, file by file.
struct write_counts {
    int written = 0;
    int not_pictures = 0; // with -c, files that are no picture
    int damaged = 0;      // files that cannot be read, pictures that cannot be converted
    int past_limits = 0;  // pictures left out by the pixel or the output limit
    int not_written = 0;  // files that the folder did not take
};

// "12 pictures written to out/, 1 not a picture, 1 damaged": the counts
// that are not 0 after the first.
std::string write_summary(const write_counts& counts, const char* folder, int convert);
