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
    // The character after the number (whitespace, a comment or the end)
    // stays for the next read.
    std::uint64_t value = 0;
    if (pm_read_decimal(f, c, std::numeric_limits<int>::max(), &value) != pm_decimal_ok)
        pm_error("Invalid %s header (the %s is too large)\n", format, what);
    return static_cast<int>(value);
}
