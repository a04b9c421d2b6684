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
// with the prefix form that picks one).
const cpm_file* cpm_find_file(const cpm_disk& disk, const std::string& wanted, std::string* message);
