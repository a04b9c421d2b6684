// Dithering: rows of grey become rows of black and white pixels. The
// caller owns the state, which holds the error carried to the rows below.
#pragma once

#include <cstdint>
#include <vector>

// The methods, as --dither names them.
enum { dither_floyd_steinberg = 0, dither_atkinson = 1, dither_ordered = 2, dither_threshold = 3 };

// Grey levels for error diffusion: 0 black, dither_one white.
constexpr std::int32_t dither_one = 1 << 16;

struct dither_state {
    int method;
    int threshold; // for dither_threshold: black below this percentage of white
    int cols;
    int y;         // rows dithered so far
    // The error carried to this row and the two below it, each row
    // cols + 4 wide: two columns of margin on either side take what falls
    // off the edges.
    std::vector<std::int32_t> error;
    std::vector<std::int32_t> levels; // error diffusion: the row's levels
};

// Starts dithering rows of `cols` pixels. May throw std::bad_alloc.
void dither_begin(dither_state* d, int method, int threshold, int cols);

// Dithers the next row: grey[0] to grey[cols - 1], 0 black to `white`
// (below 2^47; light or encoded grey, as the caller chose), into `packed`, (cols + 7) / 8 bytes, the leftmost pixel
// in the most significant bit, 1 black (the PBM meaning), the bits past
// the last pixel 0.
void dither_row(dither_state* d, const std::uint64_t* grey, std::uint64_t white, unsigned char* packed);
