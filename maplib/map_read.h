// What maplib's readers share and do not export: the lexing of header
// fields, and the PBM header after its magic.
#pragma once

#include <cstdio>

// Whitespace between header fields: space, TAB, CR, LF, VT, FF.
inline int pm_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips whitespace and comments ('#' to the end of the line); returns the
// next character (or EOF).
int pm_skip_space_and_comments(std::FILE* f);

// Reads one header number after whitespace and comments, 0 to INT_MAX,
// and leaves the character after it unread. Anything else is reported as
// "Invalid <format> header (the <what> is missing)", "... is not a
// number" or "... is too large".
int pm_read_header_number(std::FILE* f, const char* format, const char* what);

// The PBM header after its magic: the width and the height, and in the
// raw form the one whitespace character after the height.
void pbm_read_dimensions(std::FILE* f, int format, int* cols, int* rows);

// The PAM header after its magic "P7", through its ENDHDR line.
struct pm_map_info;
void pam_read_header(std::FILE* f, pm_map_info* info);
