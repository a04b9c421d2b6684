// PBM input: headers and rows, raw and plain.
#include <cstring>
#include <limits>

#include "maplib.h"

namespace {

int pbm_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips whitespace and comments; returns the next character (or EOF).
int skip_space_and_comments(std::FILE* f) {
    for (;;) {
        int c = pm_getc(f);
        if (c == '#') {
            do
                c = pm_getc(f);
            while (c != '\n' && c != '\r' && c != EOF);
        }
        if (c == EOF || !pbm_space(c))
            return c;
    }
}

// Reads one header number; `what` names it in the report.
int read_header_number(std::FILE* f, const char* what) {
    int c = skip_space_and_comments(f);
    if (c == EOF)
        pm_error("Invalid PBM header (the %s is missing)\n", what);
    if (c < '0' || c > '9')
        pm_error("Invalid PBM header (the %s is not a number)\n", what);
    long long value = 0;
    do {
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int>::max())
            pm_error("Invalid PBM header (the %s is too large)\n", what);
        c = pm_getc(f);
    } while (c >= '0' && c <= '9');
    // The character after the number is whitespace, a comment or the end;
    // it goes back so the next read sees it.
    if (c != EOF)
        ungetc(c, f);
    return static_cast<int>(value);
}

} // namespace

void pbm_readpbminit(std::FILE* f, int* cols, int* rows, int* format) {
    const int p = pm_getc(f);
    const int kind = p == 'P' ? pm_getc(f) : EOF;
    if (kind == '1' || kind == '4') {
        *format = kind == '1' ? pbm_plain_format : pbm_raw_format;
    } else if (kind == '2' || kind == '3' || kind == '5' || kind == '6' || kind == '7') {
        pm_error("Not a PBM image (P%c is a greyscale or colour map, not a bitmap)\n", kind);
    } else if (p == EOF) {
        pm_error("Not a PBM image (the input is empty)\n");
    } else {
        pm_error("Not a PBM image\n");
    }
    *cols = read_header_number(f, "width");
    *rows = read_header_number(f, "height");
    if (*format == pbm_raw_format) {
        const int c = pm_getc(f);
        if (c != EOF && !pbm_space(c))
            pm_error("Invalid PBM header (no whitespace after the height)\n");
        // At the end of the input, only a picture without rows is whole;
        // the first row read reports the rest.
    }
}

void pbm_readpbmrow_packed(std::FILE* f, unsigned char* packed, int cols, int format) {
    const std::size_t bytes = (static_cast<std::size_t>(cols) + 7) / 8;
    if (format == pbm_raw_format) {
        if (std::fread(packed, 1, bytes, f) != bytes)
            pm_error("Unexpected end of PBM file\n");
        if (cols % 8 != 0)
            packed[bytes - 1] = static_cast<unsigned char>(packed[bytes - 1] & (0xFF00u >> (cols % 8)));
        return;
    }
    std::memset(packed, 0, bytes);
    for (int x = 0; x < cols; ++x) {
        const int c = skip_space_and_comments(f);
        if (c == '1')
            packed[x / 8] = static_cast<unsigned char>(packed[x / 8] | (0x80u >> (x % 8)));
        else if (c == EOF)
            pm_error("Unexpected end of PBM file\n");
        else if (c != '0')
            pm_error(c >= 0x20 && c < 0x7F ? "Invalid character '%c' in plain PBM pixels\n"
                                           : "Invalid byte 0x%02X in plain PBM pixels\n",
                     c);
    }
}
