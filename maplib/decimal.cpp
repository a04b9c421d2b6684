// Whole decimal numbers with an upper bound, from a string or a stream.
#include "maplib.h"

namespace {

// Appends decimal digit c to *value; -1, leaving it, when that passes max.
int append_digit(std::uint64_t* value, int c, std::uint64_t max) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // value * 10 + d <= max, without overflow.
    if (d > max || *value > (max - d) / 10)
        return -1;
    *value = *value * 10 + d;
    return 0;
}

int is_digit(int c) {
    return c >= '0' && c <= '9';
}

} // namespace

int pm_parse_decimal(const char* s, std::uint64_t max, std::uint64_t* value) {
    std::uint64_t v = 0;
    if (*s == '\0')
        return pm_decimal_not_number;
    for (; *s != '\0'; ++s) {
        if (!is_digit(static_cast<unsigned char>(*s)))
            return pm_decimal_not_number;
        if (append_digit(&v, *s, max) != 0)
            return pm_decimal_too_large;
    }
    *value = v;
    return pm_decimal_ok;
}

int pm_read_decimal(std::FILE* f, int first, std::uint64_t max, std::uint64_t* value) {
    std::uint64_t v = 0;
    int c = first;
    do {
        if (append_digit(&v, c, max) != 0)
            return pm_decimal_too_large;
        c = pm_getc(f);
    } while (is_digit(c));
    // The character after the number goes back, so the next read sees it.
    if (c != EOF)
        ungetc(c, f);
    *value = v;
    return pm_decimal_ok;
}
