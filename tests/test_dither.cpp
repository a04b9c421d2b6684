// The dithering: pure black and white stay pure, tones keep their share
// of black, ordered and threshold follow their rules exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dither.h"

namespace {

constexpr int methods[] = {dither_floyd_steinberg, dither_atkinson, dither_ordered, dither_threshold};
const char* const method_names[] = {"floyd-steinberg", "atkinson", "ordered", "threshold"};

// A picture of grey values (0 to white), dithered row by row: 1 black.
std::vector<std::vector<int>> dither(int method, const std::vector<std::vector<std::uint64_t>>& grey,
                                     std::uint64_t white, int threshold = 50) {
    const int cols = static_cast<int>(grey[0].size());
    dither_state d;
    dither_begin(&d, method, threshold, cols);
    std::vector<std::vector<int>> out;
    std::vector<unsigned char> packed(static_cast<std::size_t>(cols + 7) / 8 + 1, 0xAA);
    for (const auto& row : grey) {
        packed.back() = 0xAA; // a guard byte that must stay as it is
        dither_row(&d, row.data(), white, packed.data());
        EXPECT_EQ(packed.back(), 0xAA);
        std::vector<int> bits;
        for (int x = 0; x < cols; ++x)
            bits.push_back((packed[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1);
        if (cols % 8 != 0) {
            EXPECT_EQ(packed[static_cast<std::size_t>(cols / 8)] & (0xFF >> (cols % 8)), 0) << "bits past the row";
        }
        out.push_back(bits);
    }
    return out;
}

double black_share(const std::vector<std::vector<int>>& bits) {
    long black = 0, all = 0;
    for (const auto& row : bits)
        for (int b : row) {
            black += b;
            ++all;
        }
    return static_cast<double>(black) / all;
}

TEST(Dither, PureBlackAndWhiteStayPureWhateverErrorReachesThem) {
    // Light and dark grey shapes on white, with black dots: every pure
    // pixel keeps its colour, next to grey or not, in every method. (Light
    // grey leaves error that would otherwise make dots in the white.)
    const std::uint64_t white = 1000ull * 255 * 255;
    std::mt19937 rng(1);
    std::vector<std::vector<std::uint64_t>> grey(40, std::vector<std::uint64_t>(37, white));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 37; ++x) {
            if ((x / 5 + y / 4) % 3 == 0)
                grey[y][x] = y < 20 ? white - std::uniform_int_distribution<std::uint64_t>(1, white / 8)(rng)
                                    : std::uniform_int_distribution<std::uint64_t>(1, white - 1)(rng);
            else if ((x + y) % 11 == 0)
                grey[y][x] = 0;
        }
    for (int m : methods) {
        SCOPED_TRACE(method_names[m]);
        const auto bits = dither(m, grey, white, 100);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 37; ++x)
                if (grey[y][x] == 0 || grey[y][x] == white) {
                    ASSERT_EQ(bits[y][x], grey[y][x] == 0) << "pixel " << x << ", " << y;
                }
    }
}

TEST(Dither, PurePixelsPassNoErrorOnAndOnlyExactValuesArePure) {
    // One row, left to right, levels of 1/65536 (white = dither_one):
    // 32868 is white and owes -32668; 7/16 of it (-14292) reaches the
    // next pixel. A pure white pixel there swallows it, so 32818 after it
    // stays white; a pixel one short of white passes it on and makes that
    // pixel black. The same for black, and for Atkinson (1/8 of -32668 to
    // each of the two ahead, so 36861 becomes 32778, which stays white
    // only if the pixel between passes nothing on).
    const std::uint64_t one = dither_one;
    const struct {
        const char* name;
        int method;
        std::vector<std::uint64_t> row;
        std::vector<int> expected;
    } cases[] = {
        {"white absorbs", dither_floyd_steinberg, {32868, one, 32818}, {0, 0, 0}},
        {"nearly white passes on", dither_floyd_steinberg, {32868, one - 1, 32818}, {0, 0, 1}},
        {"black absorbs", dither_floyd_steinberg, {32668, 0, 32718}, {1, 1, 1}},
        {"nearly black passes on", dither_floyd_steinberg, {32668, 1, 32718}, {1, 1, 0}},
        {"white absorbs, atkinson", dither_atkinson, {32868, one, 36861}, {0, 0, 0}},
        {"nearly white passes on, atkinson", dither_atkinson, {32868, one - 1, 36861}, {0, 0, 1}},
        {"black absorbs, atkinson", dither_atkinson, {32668, 0, 28675}, {1, 1, 1}},
        {"nearly black passes on, atkinson", dither_atkinson, {32668, 1, 28675}, {1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dither(c.method, {c.row}, one)[0], c.expected);
        // The same values a million times finer, where one part in a
        // million from white would round to a pure level: only the exact
        // value is pure.
        std::vector<std::uint64_t> finer;
        for (std::uint64_t v : c.row)
            finer.push_back(v == one - 1 ? (one << 20) - 1 : v == 1 ? 1 : v << 20);
        EXPECT_EQ(dither(c.method, {finer}, one << 20)[0], c.expected) << "finer";
    }
}

TEST(Dither, ExactlyHalfWayIsWhite) {
    // Black strictly below one half: a pixel of exactly half of white is
    // white, in error diffusion (its level exactly dither_one / 2, with a
    // white that is a shift and one that is not), and one a unit darker
    // is black; likewise at an ordered threshold, (b + 1/2) / 64 with b 0
    // in the first pixel.
    const struct {
        const char* name;
        int method;
        std::uint64_t grey, white;
        int black;
    } cases[] = {
        {"floyd-steinberg", dither_floyd_steinberg, std::uint64_t{1} << 31, std::uint64_t{1} << 32, 0},
        {"floyd-steinberg, a unit darker", dither_floyd_steinberg, (std::uint64_t{1} << 31) - (1 << 16),
         std::uint64_t{1} << 32, 1},
        {"floyd-steinberg, white not a power of two", dither_floyd_steinberg, 3000, 6000, 0},
        {"atkinson", dither_atkinson, std::uint64_t{1} << 31, std::uint64_t{1} << 32, 0},
        {"atkinson, a unit darker", dither_atkinson, (std::uint64_t{1} << 31) - (1 << 16), std::uint64_t{1} << 32, 1},
        {"ordered", dither_ordered, 1000, 128000, 0},
        {"ordered, a unit darker", dither_ordered, 999, 128000, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dither(c.method, {{c.grey}}, c.white)[0][0], c.black) << c.name;
}

TEST(Dither, FlatTonesKeepTheirShareOfBlack) {
    // 64 x 64 areas of one grey: error diffusion within 1.5 % of the tone,
    // Atkinson lighter in the light tones and darker in the dark ones but
    // within 12 %, ordered dithering exactly: each 8 x 8 tile of grey k/64
    // has 64 - k black pixels.
    const std::uint64_t white = 64 * 1000;
    for (int k = 1; k < 64; k += 3) {
        const std::vector<std::vector<std::uint64_t>> grey(64, std::vector<std::uint64_t>(64, k * 1000));
        const double expected = 1 - k / 64.0;
        EXPECT_NEAR(black_share(dither(dither_floyd_steinberg, grey, white)), expected, 0.015) << "grey " << k;
        EXPECT_NEAR(black_share(dither(dither_atkinson, grey, white)), expected, 0.12) << "grey " << k;
        const auto bits = dither(dither_ordered, grey, white);
        for (int ty = 0; ty < 64; ty += 8)
            for (int tx = 0; tx < 64; tx += 8) {
                int black = 0;
                for (int y = ty; y < ty + 8; ++y)
                    for (int x = tx; x < tx + 8; ++x)
                        black += bits[y][x];
                ASSERT_EQ(black, 64 - k) << "grey " << k << ", tile " << tx << ", " << ty;
            }
    }
}

TEST(Dither, ThresholdIsExactAtEverySampleDepth) {
    // Black when 100 x Y' < P x maxval, on the exact grey: at maxval 65535
    // and P = 50, 32767 is black and 32768 white, although both round to
    // one half in 16 bits.
    struct {
        std::uint64_t maxval, sample;
        int percent;
        int black;
    } cases[] = {
        {65535, 32767, 50, 1}, {65535, 32768, 50, 0}, {100, 49, 50, 1}, {100, 50, 50, 0},
        {255, 0, 0, 1},        {255, 0, 1, 1},        {255, 254, 100, 1}, {255, 255, 100, 0},
        {1, 0, 50, 1},         {1, 1, 50, 0},
    };
    for (const auto& c : cases) {
        const std::uint64_t white = 1000 * c.maxval * c.maxval;
        const std::vector<std::vector<std::uint64_t>> grey{{1000 * c.maxval * c.sample}};
        EXPECT_EQ(dither(dither_threshold, grey, white, c.percent)[0][0], c.black)
            << c.sample << " of " << c.maxval << " at " << c.percent << " %";
    }
}

TEST(Dither, ErrorDiffusionKeepsTheToneOfAnyPicture) {
    // A random picture of smooth and noisy parts: over the whole, the share
    // of black is the mean darkness.
    std::mt19937 rng(9);
    const std::uint64_t white = 1000ull * 65535 * 65535;
    std::vector<std::vector<std::uint64_t>> grey(120, std::vector<std::uint64_t>(150));
    double darkness = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 150; ++x) {
            const double v = x < 75 ? (y + x) / 270.0 : std::uniform_real_distribution<double>(0, 1)(rng);
            grey[y][x] = static_cast<std::uint64_t>(v * white);
            darkness += 1 - static_cast<double>(grey[y][x]) / white;
        }
    darkness /= 120 * 150;
    EXPECT_NEAR(black_share(dither(dither_floyd_steinberg, grey, white)), darkness, 0.01);
    EXPECT_NEAR(black_share(dither(dither_ordered, grey, white)), darkness, 0.01);
}

} // namespace
