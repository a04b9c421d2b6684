// The gdk-pixbuf loader's pictures: an MDA or MDP file as an RGB pixbuf,
// the picture as `tessly -d` shows it, made with the converter's own
// header reader and decoders. C++ throughout; module.cpp is the face that
// gdk-pixbuf calls. The converter keeps its state in one place, so one
// conversion runs at a time: both entries take a lock of their own, and
// may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

// The header check: the first mda_body_offset bytes of a file (or fewer,
// when that is all it has) read as the conversion reads them, with its
// refusals (no magic, dimensions, the pixel limit counted as -d shows the
// picture: 8W x 2H). Returns 0 with the picture's size, or -1 with the
// refusal in *message (no newline).
int mda_header_check(const unsigned char* data, std::size_t size, std::uint64_t max_pixels, int* rows,
                     int* bytes_per_row, std::string* message);

// The whole file as a new pixbuf, 8W x 2H pixels, RGB with 8 bits a
// sample and no alpha, black and white. Returns 0 with *pixbuf (the
// caller's reference), or -1 with the refusal in *message (no newline)
// and *memory non-zero when it was memory that failed.
int mda_pixbuf(const unsigned char* data, std::size_t size, std::uint64_t max_pixels, GdkPixbuf** pixbuf,
               std::string* message, int* memory);
