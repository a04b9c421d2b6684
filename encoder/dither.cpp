// The four ways from grey to black and white.
//
// Error diffusion (Floyd-Steinberg, Atkinson) works on levels of 16
// fraction bits: a pixel's level plus the error carried to it, clamped to
// black..white, is black below one half, and what that choice got wrong
// goes to the pixels not yet done. A pixel that is pure black or pure white
// (its value exactly 0 or white) is that, whatever error reaches it, and
// passes none on: a photo's white sky or a drawing's white background
// stays free of stray dots. Any other pixel's level is kept from 0 and
// from white, so that rounding never makes it pure.
//
// Ordered dithering and the threshold compare the exact value, so their
// results do not depend on rounding; pure black and pure white stay so in
// them too, at every threshold.
#include "dither.h"

#include <cstddef>

namespace {

// The 8 x 8 Bayer matrix, 0 to 63: each 2 x 2 step of the recursion
// orders its corners 0 2 / 3 1.
constexpr int bayer(int x, int y) {
    int v = 0;
    for (int bit = 0; bit < 3; ++bit) {
        const int bx = (x >> bit) & 1, by = (y >> bit) & 1;
        v = 4 * v + (by ? 3 - 2 * bx : 2 * bx);
    }
    return v;
}
static_assert(bayer(0, 0) == 0 && bayer(1, 0) == 32 && bayer(0, 1) == 48 && bayer(7, 7) == 21);

constexpr std::size_t margin = 2;

inline void set_black(unsigned char* packed, int x) {
    packed[x / 8] = static_cast<unsigned char>(packed[x / 8] | (0x80u >> (x % 8)));
}

// The level of every pixel of the row into d->levels: 0 and dither_one
// for pure black and white alone, the others rounded to nearest within
// 1 .. dither_one - 1. A white that is a power of two (light) is a shift.
void make_levels(dither_state* d, const std::uint64_t* grey, std::uint64_t white) {
    std::int32_t* levels = d->levels.data();
    const int cols = d->cols;
    int shift = 0;
    while (shift < 63 && (std::uint64_t{1} << shift) < white)
        ++shift;
    const bool power = (std::uint64_t{1} << shift) == white;
    for (int x = 0; x < cols; ++x) {
        const std::uint64_t g = grey[x];
        const std::uint64_t scaled = g * dither_one + white / 2;
        std::int32_t v = static_cast<std::int32_t>(power ? scaled >> shift : scaled / white);
        v = v < 1 ? 1 : v > dither_one - 1 ? dither_one - 1 : v;
        levels[x] = g == 0 ? 0 : g == white ? dither_one : v;
    }
}

// The row of carried error for row y + k (k = 0, 1, 2).
std::int32_t* error_row(dither_state* d, int k) {
    const std::size_t width = static_cast<std::size_t>(d->cols) + 2 * margin;
    return d->error.data() + static_cast<std::size_t>((d->y + k) % 3) * width + margin;
}

// One pixel of error diffusion at x: sets it black or not, and returns
// the error to pass on (0 for a pure pixel).
inline std::int32_t diffuse_pixel(std::int32_t v, std::int32_t carried, unsigned char* packed, int x) {
    if (v == 0 || v == dither_one) {
        if (v == 0)
            set_black(packed, x);
        return 0;
    }
    v += carried;
    v = v < 0 ? 0 : v > dither_one ? dither_one : v;
    if (v < dither_one / 2) {
        set_black(packed, x);
        return v;
    }
    return v - dither_one;
}

// Floyd-Steinberg: 7/16 ahead, 3/16 behind below, 5/16 below, 1/16 ahead
// below; rows alternate direction, which keeps the dots from lining up.
void floyd_steinberg(dither_state* d, unsigned char* packed) {
    const std::int32_t* levels = d->levels.data();
    std::int32_t* here = error_row(d, 0);
    std::int32_t* below = error_row(d, 1);
    const int step = d->y % 2 == 0 ? 1 : -1;
    for (int i = 0; i < d->cols; ++i) {
        const int x = step > 0 ? i : d->cols - 1 - i;
        const std::int32_t e = diffuse_pixel(levels[x], here[x], packed, x);
        const std::int32_t e7 = e * 7 / 16, e3 = e * 3 / 16, e5 = e * 5 / 16;
        here[x + step] += e7;
        below[x - step] += e3;
        below[x] += e5;
        below[x + step] += e - e7 - e3 - e5;
    }
}

// Atkinson: 1/8 to each of two ahead, three below and one two rows below;
// the other quarter of the error is dropped.
void atkinson(dither_state* d, unsigned char* packed) {
    const std::int32_t* levels = d->levels.data();
    std::int32_t* here = error_row(d, 0);
    std::int32_t* below = error_row(d, 1);
    std::int32_t* further = error_row(d, 2);
    for (int x = 0; x < d->cols; ++x) {
        const std::int32_t e = diffuse_pixel(levels[x], here[x], packed, x) / 8;
        here[x + 1] += e;
        here[x + 2] += e;
        below[x - 1] += e;
        below[x] += e;
        below[x + 1] += e;
        further[x] += e;
    }
}

// Ordered: black when grey / white < (b + 1/2) / 64, b from the Bayer
// matrix at (x mod 8, y mod 8).
void ordered(dither_state* d, const std::uint64_t* grey, std::uint64_t white, unsigned char* packed) {
    const int y = d->y % 8;
    for (int x = 0; x < d->cols; ++x)
        if (128 * grey[x] < static_cast<std::uint64_t>(2 * bayer(x % 8, y) + 1) * white)
            set_black(packed, x);
}

// Threshold: black when 100 x grey < P x white, and pure black always
// (at 0 % too).
void threshold(dither_state* d, const std::uint64_t* grey, std::uint64_t white, unsigned char* packed) {
    const std::uint64_t limit = static_cast<std::uint64_t>(d->threshold) * white;
    for (int x = 0; x < d->cols; ++x)
        if (grey[x] == 0 || 100 * grey[x] < limit)
            set_black(packed, x);
}

} // namespace

void dither_begin(dither_state* d, int method, int threshold, int cols) {
    d->method = method;
    d->threshold = threshold;
    d->cols = cols;
    d->y = 0;
    d->error.clear();
    d->levels.clear();
    if (method == dither_floyd_steinberg || method == dither_atkinson) {
        d->error.resize(3 * (static_cast<std::size_t>(cols) + 2 * margin));
        d->levels.resize(static_cast<std::size_t>(cols));
    }
}

void dither_row(dither_state* d, const std::uint64_t* grey, std::uint64_t white, unsigned char* packed) {
    const std::size_t bytes = (static_cast<std::size_t>(d->cols) + 7) / 8;
    for (std::size_t i = 0; i < bytes; ++i)
        packed[i] = 0;
    switch (d->method) {
    case dither_atkinson:
        make_levels(d, grey, white);
        atkinson(d, packed);
        break;
    case dither_ordered: ordered(d, grey, white, packed); break;
    case dither_threshold: threshold(d, grey, white, packed); break;
    default:
        make_levels(d, grey, white);
        floyd_steinberg(d, packed);
        break;
    }
    if (!d->error.empty()) {
        // This row's error is spent; its buffer becomes the row two below.
        std::int32_t* spent = error_row(d, 0) - margin;
        for (std::size_t i = 0; i < static_cast<std::size_t>(d->cols) + 2 * margin; ++i)
            spent[i] = 0;
    }
    ++d->y;
}
