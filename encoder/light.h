// From the samples of a row to the values that are dithered: the light
// of each pixel (linear light), or its encoded grey as it is stored
// (gamma), with brightness and contrast.
#pragma once

#include <cstdint>
#include <vector>

#include "maplib.h"

// The light models, as --light names them.
enum { light_linear = 0, light_gamma = 1 };

struct light_state {
    int linear;     // 1: light; 0: the encoded grey
    int adjusted;   // brightness or contrast is not 0
    int brightness; // -100 to 100
    int contrast;   // -100 to 100
    std::uint64_t white;             // the value of white
    std::vector<std::uint32_t> lut;  // linear: a sample's light, for maxvals below 65535
    const std::uint32_t* light_of;   // linear: lut, or the table itself at maxval 65535
    std::vector<std::uint32_t> to16; // linear with alpha: a sample as 16 bits
};

// Starts turning rows of the picture `info` into values. May throw
// std::bad_alloc.
void light_begin(light_state* s, const pm_map_info* info, int linear, int brightness, int contrast);

// The values of a row read by pm_readmaprow, into out[0] to
// out[cols - 1], 0 black to s->white. Linear: each sample's light by the
// sRGB transfer function, colour to luminance by the Rec. 709 weights,
// alpha laid over white in light (rounded down, so that only a pixel of
// pure white or no opacity is white). Gamma: pm_grey_row's grey. A PBM's
// pixels are black or white. Pure black and white stay exactly so.
void light_row(const light_state* s, const pm_map_info* info, const unsigned char* row, std::uint64_t* out);

// Brightness B and contrast C on the encoded grey g of `white`:
// g' = clamp((g - 1/2)(1 + C/100) + 1/2 + B/100, 0, 1), computed exactly
// and rounded once to the nearest (halves up).
std::uint64_t adjust_grey(std::uint64_t g, std::uint64_t white, int brightness, int contrast);
