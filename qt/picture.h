// The Qt image plugin's pictures: an MDA or MDP file as 8-bit grey, the
// picture as `tessly -d` shows it, made with the converter's own header
// reader and decoders. No Qt here: the handler (handler.cpp) reads the
// device and allocates the image, and this file fills it. The converter
// keeps its state in one place, so one conversion runs at a time: both
// entries take a lock of their own, may be called from any thread, and
// run the converter inside maplib's caught run, so that a refusal is a
// message and never the end of the host's process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The header check: the first mda_body_offset bytes of a file (or fewer,
// when that is all it has) read as the conversion reads them, with its
// refusals (no magic, dimensions, the pixel limit counted as -d shows the
// picture: 8W x 2H; 0 for no limit), and a picture with no rows refused as
// well, since it has nothing to show. Returns 0 with the picture's size as
// shown, or -1 with the refusal in *message (no newline).
int mda_grey_size(const unsigned char* data, std::size_t size, std::uint64_t max_pixels, int* width, int* height,
                  std::string* message);

// The whole file decoded into `pixels`, a picture of width x height (the
// size mda_grey_size gave for the same header; any other is refused),
// `stride` bytes a row: every row of the file twice, white 255 and black
// 0. Returns 0, or -1 with the refusal in *message (no newline); the
// pixels are then undefined.
int mda_grey_pixels(const unsigned char* data, std::size_t size, std::uint64_t max_pixels, int width, int height,
                    unsigned char* pixels, std::size_t stride, std::string* message);
