// A small MDA writer for the tests: builds headers and encodes bitmaps in
// both body encodings, plainly or with every variation a decoder must take.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using bytes = std::vector<unsigned char>;

// H rows of W source bytes, row after row.
struct bitmap {
    int h = 0;
    int w = 0;
    bytes data;
    unsigned char at(int y, int x) const { return data[static_cast<std::size_t>(y) * w + x]; }
};

// A 128-byte header block with the given magic and revision byte, then the
// dimension fields (H, then W, little-endian 16-bit).
bytes mda_header(int h, int w, unsigned char revision = '0', const std::string& magic = ".MDA");

// Header plus body.
bytes mda_file(int h, int w, unsigned char revision, const bytes& body);

// Byte-run body. With rng, runs are split at random points, a run at the
// very end may reach past the last row, and junk may trail the body.
bytes encode_byte_runs(const bitmap& bm, std::mt19937* rng = nullptr);

// Row-packet body. Without rng every row is a kind-1 record of greedy
// packets. With rng each row takes a random record kind that gives the
// same row (fills, literals, runs, XOR deltas, repeats), packets are split
// at random, the last packet may overrun the row, and junk may trail.
bytes encode_row_packets(const bitmap& bm, std::mt19937* rng = nullptr);

// Writes bytes to a file; false when that fails.
bool write_file(const std::string& path, const bytes& data);

// A random bitmap whose rows mix runs of 0x00 and 0xFF, random detail,
// uniform rows and repeated rows.
bitmap random_bitmap(std::mt19937& rng, int h, int w);
