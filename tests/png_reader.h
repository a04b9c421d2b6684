// A strict PNG reader for the tests: the PNGs that tessly writes, checked
// chunk by chunk and inflated here, with no other library's reading.
#pragma once

#include <cstdint>
#include <string>

struct decoded_png {
    std::string error; // what is wrong, if anything
    std::uint32_t width = 0, height = 0;
    int depth = 0; // bits per pixel: 1 or 8
    int idat_chunks = 0;
    std::string phys;             // the pHYs chunk's data, if there is one
    bool phys_after_ihdr = false; // and it comes right after IHDR
    std::string rows; // 1 bit: the raster as a raw PBM's rows, 1 black, each row padded with 0 bits;
                      // 8 bits: the greys, a byte a pixel
};

// Reads a PNG as a strict reader would: the signature, every chunk's CRC,
// IHDR first and as tessly writes it (greyscale of 1 or 8 bits), at most one
// pHYs before the IDAT chunks, one zlib stream over the IDAT chunks, every
// row's filter byte 0, and IEND last.
decoded_png decode_png(const std::string& png);
