// The fields of portable-map headers: whitespace, comments and numbers.
#include <limits>

#include "map_read.h"
#include "maplib.h"

int pm_skip_space_and_comments(std::FILE* f) {
    for (;;) {
        int c = pm_getc(f);
        if (c == '#') {
            do
                c = pm_getc(f);
            while (c != '\n' && c != '\r' && c != EOF);
        }
        if (c == EOF || !pm_space(c))
            return c;
    }
}

int pm_read_header_number(std::FILE* f, const char* format, const char* what) {
    int c = pm_skip_space_and_comments(f);
    if (c == EOF)
        pm_error("Invalid %s header (the %s is missing)\n", format, what);
    if (c < '0' || c > '9')
        pm_error("Invalid %s header (the %s is not a number)\n", format, what);
    long long value = 0;
    do {
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int>::max())
            pm_error("Invalid %s header (the %s is too large)\n", format, what);
        c = pm_getc(f);
    } while (c >= '0' && c <= '9');
    // The character after the number is whitespace, a comment or the end;
    // it goes back so the next read sees it.
    if (c != EOF)
        ungetc(c, f);
    return static_cast<int>(value);
}
