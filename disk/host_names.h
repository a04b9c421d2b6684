// The names files take when they are written out (-x, -c): safe as file
// names on any system, and never the same twice in one folder.
#pragma once

#include <string>
#include <vector>

#include "cpm.h"

// A CP/M name made safe as a file name on any system: every character other
// than printable ASCII, and each of / \ : * ? " < > |, becomes '_'; so does
// a leading dot and a trailing dot or space; an empty name is "_". Names of
// devices (CON, AUX.MDA) are left alone: they are written as ordinary files.
std::string host_name(const std::string& cpm_name);

// The names that the files `names` (CP/M names, all going into one folder,
// in listing order) are written under, with the same index:
//   suffix empty (-x): the name made safe;
//   suffix ".pbm" or ".png" (-c): the name before its last dot made safe,
//   and the suffix; where two or more files would share that name, each of
//   them keeps its type instead: SCREEN.MDA.pbm, SCREEN.MDP.pbm.
// Names are compared without regard to case, as Windows and macOS compare
// them. A name that still clashes with one before it (two CP/M names made
// the same by the rules above) takes "~2", "~3"... before its last dot,
// the first number that no other file's name takes. A name in `reserved`
// (the folders of the other user areas, "3", in user area 0's folder) is
// taken already: a file "3" becomes "3~2".
std::vector<std::string> output_names(const std::vector<std::string>& names, const std::string& suffix,
                                      const std::vector<std::string>& reserved = {});

// The names that the files of `disk` marked in `written` (by index into
// disk.files) are written under, by the same index, "" for the others:
// each user area a folder of its own, U for area U, the names in it as
// output_names gives them, and area 0's names never those of the other
// areas' folders. What -x (suffix empty) and -c write, and the page's ZIP.
std::vector<std::string> disc_output_names(const cpm_disk& disk, const std::vector<int>& written,
                                           const std::string& suffix);
