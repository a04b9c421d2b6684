// Writing every file of a disc into a folder: copied (-x) or, for the
// pictures, converted (-c).
#pragma once

#include <cstddef>

#include "cpm.h"
#include "command_line.h"

// The largest pixel plane a picture may ask for with -c: 256 MiB, one byte
// a pixel (16384 x 16384 pixels, far past any picture a PCW disc holds). A
// larger one is refused with tessly's "Not enough memory for conversion."
constexpr std::size_t disk_max_plane_bytes = std::size_t{256} << 20;

// Copies every file (o.png and o.flags unused), or with `convert` converts
// every picture (to PBM as tessly does, or with o.png to PNG as tessly-png
// does), into o.folder: user area 0's files into the folder, user
// area U's into folder/U, under the names output_names gives. Each file is
// written under a temporary name beginning with a dot, which no output name
// does, and renamed when complete; a file of the same name already there is
// replaced. The folder is made when missing; when that fails the program
// ends through pm_error. Every file that cannot be read, converted or
// written is reported on standard error ("U:NAME: reason") and the others
// are still written. The folders of user areas 1 to 15 are made by
// tessly-disk: one that stands there already as a link, rather than a
// folder, is refused. Returns the number of such files.
int write_all(const cpm_disk& disk, const disk_options& o, int convert);
