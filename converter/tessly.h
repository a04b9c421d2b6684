// tessly: converts an MDA or MDP image into a PBM image.
//
// The conversion state, emit_byte, the two body decoders and the driver's
// steps. One run fills the state once: read_header, allocate_plane,
// decode_body, write_image, release_conversion.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "maplib.h"

// Size of the header block at the start of every MDA file.
constexpr std::size_t header_size = 128;
// Header byte that selects the body encoding: '0' for byte runs.
constexpr std::size_t revision_offset = 21;

// The record of one run.
struct conversion_state {
    int ascii_output;     // -a: plain PBM
    int double_height;    // -d: every source row fills two plane rows
    int invert_colours;   // -i: a set source bit is black
    std::FILE* input;     // the MDA file
    unsigned char header[header_size];
    int rows;             // H, source rows
    int bytes_per_row;    // W, bytes per source row (8W pixels)
    int out_rows;         // plane rows: H, or 2H with double_height
    unsigned char** plane; // out_rows rows of 8W pixels, 0 white, 1 black
    unsigned char* line_buffer; // one source row of W bytes
};

extern conversion_state conv;

// Where emit_byte writes next. bit_column is always 8 * byte_count.
struct cursor {
    int row;        // source row being filled
    int byte_count; // bytes already emitted into that row
    int bit_column; // next plane column
};

// pixel_words[invert][b]: the eight pixels of source byte b as one word in
// memory order, leftmost pixel (bit 0x80) first. By default a set bit is
// white (0) and a clear bit black (1); inverted, the pixel is the bit itself.
constexpr auto pixel_words = [] {
    std::array<std::array<std::uint64_t, 256>, 2> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k) {
            const std::uint64_t bit = (b >> (7 - k)) & 1u;
            const unsigned shift = std::endian::native == std::endian::little ? 8 * k : 8 * (7 - k);
            t[0][b] |= (bit ^ 1u) << shift;
            t[1][b] |= bit << shift;
        }
    return t;
}();
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// Turns source byte b (0 to 255) into eight pixels at the cursor and moves
// the cursor on; a byte for a row past the last one is dropped. Needs
// bytes_per_row >= 1, which read_header guarantees.
//
// The eight pixels go in as one 64-bit store: rows are 8W bytes long and
// start 8-byte aligned (pm_allocarray), and bit_column is a multiple of 8.
// Storing a word rather than bytes also tells the compiler that the store
// cannot change the conversion state, so hot loops keep it in registers.
inline void emit_byte(cursor* c, int b) {
    // The flags are 0 or 1, so they serve as a shift and an index.
    const unsigned t = static_cast<unsigned>(c->row) << conv.double_height;
    if (t >= static_cast<unsigned>(conv.out_rows))
        return;
    const std::uint64_t px = pixel_words[conv.invert_colours][static_cast<unsigned char>(b)];
    unsigned char* const* target = conv.plane + t;
    const unsigned column = static_cast<unsigned>(c->bit_column);
    *reinterpret_cast<std::uint64_t*>(target[0] + column) = px;
    if (conv.double_height)
        *reinterpret_cast<std::uint64_t*>(target[1] + column) = px;
    c->bit_column += 8;
    if (++c->byte_count == conv.bytes_per_row) {
        c->byte_count = 0;
        c->bit_column = 0;
        ++c->row;
    }
}

// Reads a byte-run body (revision '0') and fills the plane.
void decode_byte_runs();

// Reads a row-packet body (any other revision) and fills the plane.
void decode_row_packets();

// One byte of the body; the end of the input, or a failed read, is fatal.
inline int read_body_byte() {
    const int c = getc_unlocked(conv.input);
    if (c == EOF)
        pm_error("Unexpected end of MDA file\n");
    return c;
}

// Scans the arguments after the program name into the option flags and
// *infile (left null when no file is named). Returns 1 when the usage text
// was asked for, else 0.
int scan_arguments(int argc, char** argv, const char** infile);

// Prints the usage text on standard output, with the invocation name.
void print_usage(const char* invocation);

// Reads and checks the header block and the two dimensions from conv.input.
void read_header();

// Allocates the plane and the line buffer for the dimensions read.
void allocate_plane();

// Runs the decoder that the revision byte selects.
void decode_body();

// Writes the plane as PBM. Returns 0, or -1 when a write fails.
int write_image(std::FILE* out);

// Frees the plane and the line buffer, if held.
void release_conversion();
