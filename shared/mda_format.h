// The MDA format, written down once: the converter reads it, the encoder
// and the test kit write it, the disk reader recognises it.
//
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

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "maplib.h"

// The header block, then the two dimensions, then the body.
constexpr std::size_t mda_header_size = 128;
constexpr std::size_t mda_rows_offset = 128;
constexpr std::size_t mda_bytes_per_row_offset = 130;
constexpr std::size_t mda_body_offset = 132;

// The header fields.
constexpr std::size_t mda_magic_size = 4;
constexpr std::size_t mda_signature_offset = 4; // "MicroDesignPCW", as writers put it
constexpr std::size_t mda_version_offset = 18;  // "v1.00" or "v1.30", as writers put it
constexpr std::size_t mda_revision_offset = 21; // '0': byte runs; anything else: row packets
constexpr char mda_area_magic[] = ".MDA";
constexpr char mda_page_magic[] = ".MDP";
constexpr char mda_signature[] = "MicroDesignPCW";
constexpr char mda_byte_runs_version[] = "v1.00";
constexpr char mda_row_packets_version[] = "v1.30";
static_assert(mda_signature_offset + sizeof mda_signature - 1 == mda_version_offset);
static_assert(mda_version_offset + 3 == mda_revision_offset, "byte 21 is the version's first decimal");

// The largest picture a file holds: H and W are signed 16-bit.
constexpr int mda_max_rows = 32767;
constexpr int mda_max_bytes_per_row = 32767;

// The most bytes a conversion reads from a file whose header gives `rows`
// rows of `bytes_per_row` bytes (both at least 0), the header included;
// bytes after them are never read. A row-packet record takes at most its
// kind byte, then literals of one byte (two bytes for each row byte but
// the last) and a last literal of 129 bytes: 2W + 129 bytes; a byte-run
// body at most two bytes for each of its H x W bytes, a run of one.
constexpr std::uint64_t mda_most_bytes_read(int rows, int bytes_per_row) {
    return mda_body_offset + static_cast<std::uint64_t>(rows) * (2 * static_cast<std::uint64_t>(bytes_per_row) + 129);
}

// Whether the four bytes at p are ".MDA" or ".MDP" (exact, case-sensitive).
inline bool mda_has_magic(const unsigned char* p) {
    return std::memcmp(p, mda_area_magic, mda_magic_size) == 0 || std::memcmp(p, mda_page_magic, mda_magic_size) == 0;
}

// Whether a header's revision byte chooses the byte-run body.
inline bool mda_is_byte_runs(unsigned char revision) {
    return revision == '0';
}

// A dimension field: signed 16-bit, least significant byte first.
inline int mda_get_dimension(const unsigned char* p) {
    return pm_little16_signed(p);
}

inline void mda_put_dimension(unsigned char* p, int v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// The first mda_body_offset bytes of a file as writers make them: the
// magic, the signature, the version, zeros, then H and W.
inline void mda_write_header(unsigned char* out, const char* magic, const char* version, int rows,
                             int bytes_per_row) {
    std::memset(out, 0, mda_body_offset);
    std::memcpy(out, magic, mda_magic_size);
    std::memcpy(out + mda_signature_offset, mda_signature, sizeof mda_signature - 1);
    std::memcpy(out + mda_version_offset, version, sizeof mda_byte_runs_version - 1);
    mda_put_dimension(out + mda_rows_offset, rows);
    mda_put_dimension(out + mda_bytes_per_row_offset, bytes_per_row);
}
