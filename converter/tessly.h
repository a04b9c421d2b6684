// tessly: converts an MDA or MDP image into a PBM image.
//
// The conversion state, emit_byte, the two body decoders and the entries
// that run a whole conversion. shared/mda_format.h describes the format,
// with the worked examples the tests use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "maplib.h"
#include "mda_format.h"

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
    unsigned char header[mda_header_size];
    int rows;             // H, source rows
    int bytes_per_row;    // W, bytes per source row (8W pixels)
    int out_rows;         // plane rows: H, or 2H with double_height
    unsigned char** plane; // out_rows rows of 8W pixels, 0 white, 1 black;
                           // null while a body is only checked (check_mda)
    unsigned char* line_buffer; // one source row of W bytes, with the plane
};

extern conversion_state conv;

// The largest pixel plane, in bytes, that the memory of the caller holds;
// 0 means no limit but the memory available. A larger picture is refused
// as out of memory ("Not enough memory for conversion."). A caller inside
// another program whose memory is small sets it (the page, whose module
// has a fixed cap); the programs leave it 0. A limit on the pixels the
// caller takes is no memory limit: that is the entries' max_pixels.
extern std::size_t max_plane_bytes;

// pixel_words[invert][b]: the eight pixels of source byte b as one
// little-endian word, leftmost pixel (bit 0x80) in the lowest byte. By
// default a set bit is white (0) and a clear bit black (1); inverted, the
// pixel is the bit itself.
inline constexpr auto pixel_words = [] {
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

// Reads a byte-run body (revision '0') and fills the plane; with no plane
// (conv.plane null) reads it by the same rules and only counts the bytes.
void decode_byte_runs();

// Reads a row-packet body (any other revision) and fills the plane; with
// no plane (conv.plane null) reads it by the same rules and only counts the
// rows.
void decode_row_packets();

// The conversion up to a full plane: resets conv, then reads the header and
// the dimensions from `in`, refuses a picture of more than `max_pixels`
// pixels as written (8W x H, 8W x 2H with double_height; 0 for no limit)
// before anything is allocated, allocates the plane and decodes the body.
// Every failure is reported through pm_error. release_conversion releases
// what it holds.
void decode_mda(std::FILE* in, convert_flags flags, std::uint64_t max_pixels);

// The header and the dimensions read from `in` as decode_mda reads them,
// with the same refusals (through pm_error) and nothing allocated:
// conv.rows and conv.bytes_per_row then hold the picture's size. A caller
// that reads the header before the body (the Python package's open) refuses
// a hostile header with it before reading any more.
void check_mda_header(std::FILE* in, convert_flags flags, std::uint64_t max_pixels);

// decode_mda for a caller that shows every row of the plane twice itself,
// as the PCW did (the thumbnailer, the pixbuf loader): the plane holds the
// H source rows, as without -d, but the picture is refused past
// max_pixels counted as -d shows it, 8W x 2H, so that it meets the limit
// a -d conversion meets, in the same words.
void decode_mda_shown_double(std::FILE* in, std::uint64_t max_pixels);

// The header and the dimensions read from `in` as decode_mda_shown_double
// reads them, with the same refusals (through pm_error) and nothing
// allocated: conv.rows and conv.bytes_per_row then hold the picture's
// size. A caller that receives a file piece by piece (the pixbuf loader)
// refuses a hostile header with it as soon as the header has come.
void check_mda_header_shown_double(std::FILE* in, std::uint64_t max_pixels);

// Releases the plane and the line buffer, if held.
void release_conversion();

// The conversion: decode_mda, then the PBM image written on `out` and the
// plane released. Every failure is reported through pm_error. The caller
// opens and closes both streams.
void convert_mda(std::FILE* in, std::FILE* out, convert_flags flags, std::uint64_t max_pixels);

// Reads the MDA file on `in` as the conversion does, header and body, by
// the decoders' own rules, but with no plane: each byte is counted, none
// drawn. So it finds every fault a conversion would find in the file (a
// header that is none, a body that ends before the picture does) at no
// cost in memory whatever the header claims, and in time in proportion to
// the body's bytes. Every fault is reported through pm_error.
void check_mda(std::FILE* in);

// Asks for the plane rows of the source rows from `row` on, a step at a
// time, to be populated before the decoder writes them (pm_populate_rows),
// so that memory follows the body that came. Returns the source row where
// the step ends, at most conv.rows; a decoder calls it again on reaching
// that row.
int prepare_rows(int row);

// The conversion over bytes in memory, for callers inside another program
// (the tests, the fuzzers, the encoder's round trip, the page, the disk
// reader): converts the `size` bytes at `data` into result->output, or
// returns -1 with pm_error's message in result->message. Whatever the
// conversion held is released on every path.
int convert_mda_bytes(const unsigned char* data, std::size_t size, convert_flags flags, std::uint64_t max_pixels,
                      pm_bytes_result* result);

// check_mda over bytes in memory: 0, or -1 with the fault's message in
// result->message.
int check_mda_bytes(const unsigned char* data, std::size_t size, pm_bytes_result* result);
