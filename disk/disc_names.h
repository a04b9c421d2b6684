// Names for files put on a disc: the names CP/M Plus takes, and what the
// operands of tessly-disk -w (and the page) ask for.
#pragma once

#include <string>

// The reason `name` ("NAME.TYP", or "NAME" with a blank type, in upper
// case) is not a name CP/M Plus takes, or "" when it is one: one to eight
// characters, a dot and up to three more, printable ASCII but for
// < > . , ; : = ? * [ ] | ( ) / \ and lower-case letters.
std::string cpm_name_problem(const std::string& name);

// A name as the writer's messages show it: "NAME.TYP" in user area 0,
// "U:NAME.TYP" in the others.
std::string disc_shown_name(int user, const std::string& name);

// A file to put on a disc, and where it comes from.
struct disc_target {
    int user = 0;
    std::string name; // "NAME.TYP" on the disc
    std::string path; // the file to read
};

// A name given for a file to put on a disc, as -w takes it before '=' (and
// the Python package's Disc.write): "NAME.TYP" in user area `user`, or
// "U:NAME.TYP" in user area U, in any case. Sets t->user and t->name (in
// upper case; "NAME." as "NAME"). Returns 0; -1 with the reason in
// *message for a user area past 15; -2 with it for a name CP/M does not
// take.
int disc_name_of(const std::string& given, int user, disc_target* t, std::string* message);

// What an operand of -w asks for: "path", the file named on the disc after
// the last component of its path (after the last / or \) in upper case, in
// user area `user`; or "NAME.TYP=path" (split at the first '='), the name
// given, in upper case; or "U:NAME.TYP=path", in user area U as well.
// Returns 0, or -1 with the reason in *message, which for a name CP/M does
// not take shows the form NAME.TYP=path.
int disc_target_of(const std::string& operand, int user, disc_target* t, std::string* message);
