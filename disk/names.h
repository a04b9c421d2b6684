// Finding a file by the name a person gives.
#pragma once

#include <string>

#include "cpm.h"

// The name with ASCII letters in lower case: how names are compared, in
// any case.
std::string cpm_folded(const std::string& s);
// The name with ASCII letters in upper case: how names are put on a disc.
std::string cpm_upper(const std::string& s);

// The file that `wanted` names: "NAME.TYP" or "U:NAME.TYP" (U a user area,
// 0 to 15), in any case; a name that matches in its exact case is preferred
// to one that matches in another. Returns the file, or null with the reason
// in *message: no such file, or several (in different user areas, named
// with the prefix form that picks one). How a file is found to be read.
const cpm_file* cpm_find_file(const cpm_disk& disk, const std::string& wanted, std::string* message);

// The file that `wanted` names as CP/M itself names files, to be replaced
// or removed: the name in upper case, matched byte for byte against the
// entry's name and type (their attribute bits aside). An entry with
// lower-case letters, which another tool made, is another file that no
// name given here matches. Returns as cpm_find_file does; when no file
// matches but one does in another case, the reason says so.
const cpm_file* cpm_find_cpm_name(const cpm_disk& disk, const std::string& wanted, std::string* message);

// The 11 bytes of name and type that a directory entry holds for `name`
// ("NAME.TYP" or "NAME", as it stands), padded with spaces; empty when
// the name does not fit them, or has no NAME.
std::string cpm_name_field(const std::string& name);
