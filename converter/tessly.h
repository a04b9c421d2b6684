// tessly: converts an MDA or MDP image into a PBM image.
//
// The MDA format
// ==============
// An MDA file (a Microdesign area, .MDA, or page, .MDP) is a header block,
// two dimensions and a body. Offsets count from the start of the file.
//
//   offset  size  field
//   0       4     magic: ".MDA" or ".MDP" (ASCII, no terminator)
//   4       17    not examined (writers put "MicroDesignPCW" at 4 to 17)
//   21      1     revision: '0' for a byte-run body, anything else for a
//                 row-packet body (writers put a version "v1.00" or "v1.30"
//                 at 18 to 22, so byte 21 is its first decimal)
//   22      106   not examined
//   128     2     H, rows: signed 16-bit, least significant byte first
//   130     2     W, bytes per row: signed 16-bit, least significant first
//   132     ...   body: H rows of W bytes, encoded as the revision says;
//                 bytes after it are never read
//
// Each byte holds eight pixels, the most significant bit leftmost. A set
// bit is white and a clear bit black (-i swaps them), so the image is 8W
// pixels wide and H rows high (2H with -d, which shows the rows as tall as
// the PCW did). tessly refuses H < 0 and W < 1.
//
// Byte-run body (revision '0'): one stream of codes for all H x W bytes,
// row after row, with no marker between rows.
//
//   b           a byte other than 00 and FF: b once
//   00 k, FF k  that byte n times, n = k for k = 1 to 255, 256 for k = 0
//
// A run may cross any number of row ends; one that reaches past the last
// row is cut there, and nothing after it is read.
//
// Row-packet body (any other revision): exactly H records, one per row,
// each building the row in a line buffer of W bytes that still holds the
// row before (zeros before the first record). A record is a kind byte and
// what follows it:
//
//   00 v        fill: all W bytes are v
//   01 packets  the bytes the packets produce are the row
//   02 packets  the bytes the packets produce are XORed into the row before
//   03 to FF    repeat: the row before again; nothing follows
//
// A packet is a byte p and its data:
//
//   p = 0 to 128    literal: the p + 1 bytes that follow (1 to 129)
//   p = 129 to 255  run: the one byte d that follows, 257 - p times (128
//                   down to 2)
//
// Packets are read while the record has produced fewer than W bytes; the
// bytes of a last packet that reach past the W-th are read and dropped.
//
// Worked examples (the tests use both)
// ------------------------------------
// Byte runs, H = 3, W = 2, body F0 00 03 0F FF 00:
//
//   F0      row 0 byte 0
//   00 03   three 00 bytes: row 0 byte 1, row 1 bytes 0 and 1
//   0F      row 2 byte 0
//   FF 00   256 FF bytes: row 2 byte 1, the other 255 cut at the last row
//
//   Rows F0 00, 00 00, 0F FF; six body bytes read. As PBM pixels (1 black):
//   0000111111111111, 1111111111111111, 1111000000000000.
//
// Row packets, H = 4, W = 2, body 01 01 F0 0F 02 FF FF 00 81 03:
//
//   01 | 01 F0 0F   kind 1, a literal of 2:        F0 0F
//   02 | FF FF      kind 2, a run of 2 FF, XORed:  0F F0
//   00 81           fill:                          81 81
//   03              repeat:                        81 81
//
//   Ten body bytes read. As PBM pixels: 0000111111110000, 1111000000001111,
//   0111111001111110, 0111111001111110.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "maplib.h"

// Size of the header block at the start of every MDA file.
constexpr std::size_t header_size = 128;
// Header byte that selects the body encoding: '0' for byte runs.
constexpr std::size_t revision_offset = 21;

// The three options, each 0 or 1.
struct convert_flags {
    int ascii_output;   // -a: plain PBM
    int double_height;  // -d: every source row fills two plane rows
    int invert_colours; // -i: a set source bit is black
};

// The record of one run.
struct conversion_state {
    int ascii_output;
    int double_height;
    int invert_colours;
    std::FILE* input;     // the MDA file
    unsigned char header[header_size];
    int rows;             // H, source rows
    int bytes_per_row;    // W, bytes per source row (8W pixels)
    int out_rows;         // plane rows: H, or 2H with double_height
    unsigned char** plane; // out_rows rows of 8W pixels, 0 white, 1 black
    unsigned char* line_buffer; // one source row of W bytes
};

extern conversion_state conv;

// The largest pixel plane, in bytes, that a conversion may allocate; 0
// means no limit but the memory available. A larger picture is refused as
// out of memory. Callers inside other programs (the fuzzer, the web page)
// set it; the command-line program leaves it 0.
extern std::size_t max_plane_bytes;

// pixel_words[invert][b]: the eight pixels of source byte b as one
// little-endian word, leftmost pixel (bit 0x80) in the lowest byte. By
// default a set bit is white (0) and a clear bit black (1); inverted, the
// pixel is the bit itself.
constexpr auto pixel_words = [] {
    std::array<std::array<std::uint64_t, 256>, 2> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k) {
            const std::uint64_t bit = (b >> (7 - k)) & 1u;
            t[0][b] |= (bit ^ 1u) << (8 * k);
            t[1][b] |= bit << (8 * k);
        }
    return t;
}();

// Where emit_byte writes next: the row and the bytes already emitted into
// it (their pixels end at column 8 * byte_count), with the parts of the
// conversion state that emit_byte reads copied in. A store into the plane
// may, as far as the compiler knows, change anything in memory, but not a
// local: the decoders keep their cursor in registers.
struct cursor {
    int row;        // source row being filled
    int byte_count; // bytes already emitted into that row
    unsigned char** plane;
    unsigned out_rows;
    int bytes_per_row;
    int double_height;
    const std::uint64_t* pixels; // pixel_words[invert_colours]
};

// A cursor at the start of source row `row` of the plane in conv.
inline cursor cursor_at(int row) {
    return cursor{row, 0, conv.plane, static_cast<unsigned>(conv.out_rows), conv.bytes_per_row,
                  conv.double_height, pixel_words[static_cast<std::size_t>(conv.invert_colours)].data()};
}

// Turns source byte b (0 to 255) into eight pixels at the cursor and moves
// the cursor on; a byte for a row past the last one is dropped. Needs
// bytes_per_row >= 1, which read_header guarantees.
inline void emit_byte(cursor* c, int b) {
    // double_height is 0 or 1, so it serves as a shift.
    const unsigned t = static_cast<unsigned>(c->row) << c->double_height;
    if (t >= c->out_rows)
        return;
    const std::uint64_t px = c->pixels[static_cast<unsigned char>(b)];
    unsigned char* const* target = c->plane + t;
    const std::size_t column = 8 * static_cast<std::size_t>(c->byte_count);
    // One 8-byte store each (compilers emit memcpy of 8 bytes as one move).
    std::memcpy(target[0] + column, &px, sizeof px);
    if (c->double_height)
        std::memcpy(target[1] + column, &px, sizeof px);
    if (++c->byte_count == c->bytes_per_row) {
        c->byte_count = 0;
        ++c->row;
    }
}

// One byte of the body; the end of the input, or a failed read, is fatal.
inline int read_body_byte() {
    const int c = pm_getc(conv.input);
    if (c == EOF)
        pm_error("Unexpected end of MDA file\n");
    return c;
}

// Reads a byte-run body (revision '0') and fills the plane.
void decode_byte_runs();

// Reads a row-packet body (any other revision) and fills the plane.
void decode_row_packets();

// What the command line asks for.
enum { run_convert = 0, run_usage = 1, run_version = 2 };

// Scans the arguments after the program name into *flags and *infile (left
// null when no file is named). Returns run_convert, or run_usage or
// run_version when the usage text or the version line was asked for; a
// "--version" anywhere among the options beats the usage text.
int scan_arguments(int argc, char** argv, convert_flags* flags, const char** infile);

// The version line: "tessly v1.00" and the copyright notice, no newline.
extern const char tessly_banner[];

// Prints the usage text on standard output, with the invocation name.
void print_usage(const char* invocation);

// The conversion: resets conv, then reads the header and the dimensions
// from `in`, allocates the plane, decodes the body, writes the PBM image on
// `out` and releases the plane. Every failure is reported through pm_error.
// The caller opens and closes both streams.
void convert_mda(std::FILE* in, std::FILE* out, convert_flags flags);

// convert_mda for callers inside another program (the tests, the fuzzer,
// the encoder's round trip, the web page): returns 0, or -1 with pm_error's
// message (ending in a newline) in `message`. Whatever the conversion held
// is released on every path.
int convert_mda_in_process(std::FILE* in, std::FILE* out, convert_flags flags, char* message,
                           std::size_t message_size);
