// A small PNG writer for the pictures of the documentation: 1-bit
// greyscale, the image data stored without compression, so that the bytes
// depend on nothing but the pixels.
#pragma once

#include "mda_writer.h"

// A PNG of `rows` rows of `cols` pixels from packed rows as raw PBM holds
// them: (cols + 7) / 8 bytes a row, the leftmost pixel in the most
// significant bit, a set bit black.
bytes png_file(int cols, int rows, const bytes& packed_rows);
