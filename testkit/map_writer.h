// Greyscale and colour maps for the tests, the fuzzers and the pictures
// of the documentation: pictures of samples, written as PGM, PPM or PAM.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "mda_writer.h"

// A picture of `depth` samples per pixel (1 grey, 2 grey and alpha, 3 RGB,
// 4 RGB and alpha), each 0 to maxval, pixel after pixel, row after row.
struct sample_picture {
    int cols = 0;
    int rows = 0;
    int depth = 1;
    int maxval = 255;
    std::vector<int> samples;
};

// The picture as a file: format 2 or 5 (PGM, plain or raw; depth 1), 3 or
// 6 (PPM; depth 3), or 7 (PAM, TUPLTYPE `tupltype`, or none when null).
// Samples over 255 take two bytes in the raw forms, most significant
// first.
bytes map_file(const sample_picture& p, int format, const char* tupltype = nullptr);

// A picture whose samples are random, mostly in smooth ramps, with some
// at 0 and maxval.
sample_picture random_sample_picture(std::mt19937& rng, int cols, int rows, int depth, int maxval);
