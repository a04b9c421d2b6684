// PBM images for the tests and the fuzzers: pictures of pixels, written as
// raw or plain PBM, plainly or with every variation a reader must take.
#pragma once

#include <random>

#include "mda_writer.h"

// A picture: rows of cols pixels, 0 white and 1 black.
struct picture {
    int cols = 0;
    int rows = 0;
    bytes pixels;
    unsigned char at(int y, int x) const { return pixels[static_cast<std::size_t>(y) * cols + x]; }
};

// A random picture of mixed runs, detail and repeated rows.
picture random_picture(std::mt19937& rng, int cols, int rows);

// The picture with every row twice; with `odd_last`, the last row once.
picture doubled(const picture& p, bool odd_last = false);

// The picture as a PBM file: raw (P4) or plain (P1). With rng the header
// and plain pixels get random whitespace and comments, and the unused low
// bits of raw rows random values.
bytes pbm_file(const picture& p, bool plain, std::mt19937* rng = nullptr);

// The MDA source bytes that hold the picture as tessly reads them by
// default (a set bit white), the width rounded up to whole bytes with white.
bitmap to_bitmap(const picture& p);
