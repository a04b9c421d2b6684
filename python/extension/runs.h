// The Python package's entries into the project's code, apart from Python:
// plain C++ over bytes in memory, so that the module can call them with
// the interpreter's lock released. The converter and the encoder keep
// their state in one place, so every entry takes the conversion lock
// first and runs one at a time; each runs inside the caught run
// (pm_run_on_bytes), releases what it held on every path, and throws
// nothing: a refusal comes back as -1 with tessly's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "encoder.h"
#include "tessly.h"

// The lock around the converter's, the encoder's and maplib's state.
extern std::mutex conversion_lock;


// The pixel limit that the package applies by default: TESSLY_MAX_PIXELS
// when set, else the batch limit. Returns 0, or -1 with the message when
// the variable holds no number.
int default_max_pixels(std::uint64_t* max_pixels, std::string* message);

// The header and dimensions of the MDA file whose first bytes are at
// `data`, read as a conversion with `flags` reads them, with its refusals
// and the pixel limit (0: none). Returns 0 with the picture's size as
// written (8W x H, or 8W x 2H with double_height), or -1 with *message.
int mda_size(const unsigned char* data, std::size_t size, convert_flags flags, std::uint64_t max_pixels, int* width,
             int* height, std::string* message);

// A picture decoded: its size and its rows as a raw PBM holds them, width /
// 8 bytes a row, the leftmost pixel in the most significant bit, 1 black.
struct decoded_picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rows;
};

// The conversion of the MDA file of `size` bytes at `data`, as tessly
// converts it with `flags` and the pixel limit (0: none). Returns 0, or -1
// with *message.
int mda_decode(const unsigned char* data, std::size_t size, convert_flags flags, std::uint64_t max_pixels,
               decoded_picture* picture, std::string* message);

// A picture's pixels as Pillow holds a "1" image: a byte a pixel, 255
// white and 0 black, 8W x H of them (the picture as written), row after
// row. The conversion's own plane, kept after it and changed in place, so
// that nothing is copied; release_pixels frees it.
struct picture_pixels {
    unsigned char** plane = nullptr; // from pm_allocarray: rows one after another
    std::size_t rows = 0;
    int width = 0;
    int height = 0;
};

// The pixels of the MDA file of `size` bytes at `data`, as tessly converts
// it without options and with the pixel limit (0: none). Returns 0, or -1
// with *message.
int mda_pixels(const unsigned char* data, std::size_t size, std::uint64_t max_pixels, picture_pixels* pixels,
               std::string* message);
void release_pixels(picture_pixels* pixels);

// The conversion into a PBM image, as tessly writes it with `flags`: the
// yardstick of the benchmark, in the same process as the package. Returns
// 0, or -1 with *message.
int mda_convert(const unsigned char* data, std::size_t size, convert_flags flags, std::uint64_t max_pixels,
                std::vector<unsigned char>* pbm, std::string* message);

// The options of tessly-encode, as its command line gives them
// ("--dither=atkinson", "-2"), read by its own scanner. Returns 0 with
// *flags, or -1 with the scanner's message.
int encode_options(const std::vector<std::string>& options, encode_flags* flags, std::string* message);

// The encoding of the portable map of `size` bytes at `data` into an MDA
// file, as tessly-encode encodes it with `flags`, refusing a map of more
// than `max_pixels` pixels (0: no limit; tessly-encode's is
// TESSLY_MAX_PIXELS when set, which the caller reads). Returns 0, or -1
// with *message.
int mda_encode(const unsigned char* data, std::size_t size, const encode_flags& flags, std::uint64_t max_pixels,
               std::vector<unsigned char>* mda, std::string* message);
