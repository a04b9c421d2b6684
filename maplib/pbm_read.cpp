// PBM input: headers and rows, raw and plain.
#include <cstring>

#include "map_read.h"
#include "maplib.h"

// Expects the magic number to have been read, and leaves a raw file's stream at the first pixel
// byte, where pbm_readpbmrow_packed starts.
void pbm_read_dimensions(std::FILE* f, int format, int* cols, int* rows) {
    *cols = pm_read_header_number(f, "PBM", "width");
    *rows = pm_read_header_number(f, "PBM", "height");
    if (format == pbm_raw_format) {
        // Takes exactly one byte: skipping more could swallow pixel bytes that happen to equal
        // whitespace.
        const int c = pm_getc(f);
        if (c != EOF && !pm_space(c))
            pm_error("Invalid PBM header (no whitespace after the height)\n");
        // At the end of the input, only a picture without rows is whole;
        // the first row read reports the rest.
    }
}

void pbm_readpbminit(std::FILE* f, int* cols, int* rows, int* format) {
    // The second byte is read only after a 'P'. Keeping `p` apart from `kind` lets an empty input
    // be told from a wrong one; a lone "P" gets the general message.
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
    pbm_read_dimensions(f, *format, cols, rows);
}

// `packed` needs room for (cols + 7) / 8 bytes, 2 for 10 columns. Both formats give the same
// layout: leftmost pixel in the top bit, 1 for a set pixel.
void pbm_readpbmrow_packed(std::FILE* f, unsigned char* packed, int cols, int format) {
    const std::size_t bytes = (static_cast<std::size_t>(cols) + 7) / 8;
    if (format == pbm_raw_format) {
        if (std::fread(packed, 1, bytes, f) != bytes)
            pm_error("Unexpected end of PBM file\n");
        // Padding bits in the file may hold anything, so they are cleared. For 10 columns, 0xFF00
        // >> 2 is 0x3FC0, whose low byte 0xC0 keeps the top two bits.
        if (cols % 8 != 0)
            packed[bytes - 1] = static_cast<unsigned char>(packed[bytes - 1] & (0xFF00u >> (cols % 8)));
        return;
    }
    // The loop only sets bits, so zeros must already be there.
    std::memset(packed, 0, bytes);
    for (int x = 0; x < cols; ++x) {
        const int c = pm_skip_space_and_comments(f);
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
