// tessly-thumbnailer: thumbnails of MDA and MDP files for file managers.
//
// A thumbnail shows the picture as the PCW showed it, every row twice as
// tall as a pixel is wide, fitted within a square box and never enlarged;
// each of its pixels is the average of the picture's pixels it covers, in
// light (pm_view, as the page draws a picture smaller), as an 8-bit sRGB
// grey.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The largest box a thumbnail is asked to fit in: file managers ask for
// 128 to 1024 pixels.
constexpr std::uint64_t thumbnail_max_size = 16384;

struct thumbnail {
    std::size_t cols = 0, rows = 0;
    std::vector<unsigned char> grey; // rows x cols greys, row after row, 0 black, 255 white
};

// Reads the MDA file on `in` and makes its thumbnail within size x size
// pixels (1 to thumbnail_max_size). The picture is refused past
// max_pixels pixels as shown, 8W x 2H (0: no limit), before anything is
// allocated for it. Memory: the picture's plane, one byte a source pixel,
// and the thumbnail. Every failure (a file that is no picture, or a
// damaged one; a picture with no rows, which a PNG cannot hold; memory) is
// reported through pm_error, with what was held released.
void make_thumbnail(std::FILE* in, std::uint64_t size, std::uint64_t max_pixels, thumbnail* t);

// make_thumbnail over bytes in memory, for callers inside another program
// (the tests): 0, or -1 with pm_error's message in *message.
int make_thumbnail_bytes(const unsigned char* data, std::size_t n, std::uint64_t size, std::uint64_t max_pixels,
                         thumbnail* t, std::string* message);

// Writes the thumbnail as an 8-bit greyscale PNG file `path`, whole or not
// at all: under a temporary name in the same folder, renamed to `path`
// once complete, so that a file manager never reads half a thumbnail and
// a failure leaves `path` as it was. Returns 0, or -1 with the reason in
// *message.
int write_thumbnail(const char* path, const thumbnail& t, std::string* message);
