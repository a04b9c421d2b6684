// Light: the sRGB table and the luminance weights pinned exactly, a
// sample's light at every sample size, and the reduction of pictures in
// light, row by row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "light.h"
#include "maplib.h"

namespace {

// The sRGB transfer function in floating point, for comparison only.
double srgb_light(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TEST(Light, TheTableAndTheWeightsArePinned) {
    // Values of 8-bit greys (s x 257) and the ends, as the generator wrote
    // them: a change of table changes every picture's bytes.
    const struct {
        int sample;
        std::uint32_t light;
    } pinned[] = {{0, 0},
                  {1, 20},
                  {257, 5092},
                  {64 * 257, 860159},
                  {128 * 257, 3621538},
                  {188 * 257, 8437035},
                  {254 * 257, 16627934},
                  {65534, 16776634},
                  {65535, 16777216}};
    for (const auto& p : pinned)
        EXPECT_EQ(pm_srgb_to_linear()[p.sample], p.light) << "sample " << p.sample;
    EXPECT_EQ(pm_light_white, 16777216u);
    EXPECT_EQ(pm_luminance_red, 13933u);
    EXPECT_EQ(pm_luminance_green, 46871u);
    EXPECT_EQ(pm_luminance_blue, 4732u);
    // Every entry is the function rounded to nearest (within floating
    // point's reach of a tie), and strictly increasing.
    for (int s = 0; s < 65536; ++s) {
        const double exact = srgb_light(s / 65535.0) * pm_light_white;
        ASSERT_LE(std::fabs(pm_srgb_to_linear()[s] - exact), 0.5 + 1e-6) << "sample " << s;
        if (s > 0) {
            ASSERT_GT(pm_srgb_to_linear()[s], pm_srgb_to_linear()[s - 1]) << "sample " << s;
        }
    }
    // The way back to 8 bits: grey k from the light of k - 1/2 up.
    EXPECT_EQ(pm_srgb8_from_light[0], 0u);
    EXPECT_EQ(pm_srgb8_from_light[1], 2547u);
    EXPECT_EQ(pm_srgb8_from_light[188], 8387007u);
    EXPECT_EQ(pm_srgb8_from_light[255], 16702478u);
    for (int k = 1; k < 256; ++k) {
        const double exact = srgb_light((k - 0.5) / 255) * pm_light_white;
        ASSERT_TRUE(pm_srgb8_from_light[k] >= exact && pm_srgb8_from_light[k] < exact + 1) << "grey " << k;
    }
}

TEST(Light, SamplesScaleTo16BitsWithExactRounding) {
    const struct {
        std::uint32_t sample, maxval, expected;
    } cases[] = {
        {0, 1, 0},          {1, 1, 65535},     {1, 3, 21845},         {2, 3, 43690},
        {128, 255, 32896},  {255, 255, 65535}, {1, 2, 32768}, // 32767.5, halves up
        {511, 1023, 32735}, {1, 65534, 1},     {65533, 65534, 65534}, {65534, 65535, 65534},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pm_sample_to_16(c.sample, c.maxval), c.expected) << c.sample << " of " << c.maxval;
    // pm_light_fraction: exact floor and nearest of n 2^24 / d.
    EXPECT_EQ(pm_light_fraction(1, 3, 0), 5592405u);
    EXPECT_EQ(pm_light_fraction(1, 3, 1), 5592405u);
    EXPECT_EQ(pm_light_fraction(2, 3, 1), 11184811u);
    EXPECT_EQ(pm_light_fraction(7, 7, 1), 16777216u);
    const std::uint64_t big = (std::uint64_t{1} << 51) + 12345;
    EXPECT_EQ(pm_light_fraction(big - 1, big, 0), 16777215u);
    EXPECT_EQ(pm_light_fraction(big - 1, big, 1), 16777216u);
}

// One pixel of `depth` samples at `maxval` through light_row.
std::uint64_t light_of(std::vector<int> samples, int maxval, int linear = 1) {
    pm_map_info info{};
    info.format = pam_format;
    info.cols = 1;
    info.rows = 1;
    info.maxval = maxval;
    info.depth = static_cast<int>(samples.size());
    std::vector<unsigned char> row;
    for (int s : samples) {
        if (maxval > 255)
            row.push_back(static_cast<unsigned char>(s >> 8));
        row.push_back(static_cast<unsigned char>(s & 0xFF));
    }
    light_state state;
    light_begin(&state, &info, linear, 0, 0);
    std::uint64_t out = 0;
    light_row(&state, &info, row.data(), &out);
    return out;
}

TEST(Light, ColourAndAlphaKeepPureBlackAndWhiteExact) {
    const std::uint64_t white = pm_light_white;
    const std::uint32_t* t = pm_srgb_to_linear();
    // Luminance of the linear channels, rounded to nearest.
    EXPECT_EQ(light_of({255, 0, 0}, 255), (13933ull * white + 32768) >> 16);
    EXPECT_EQ(light_of({0, 128, 0}, 255), (46871ull * t[128 * 257] + 32768) >> 16);
    EXPECT_EQ(light_of({77, 77, 77}, 255), t[77 * 257]);
    EXPECT_EQ(light_of({77 * 257, 77 * 257, 77 * 257}, 65535), t[77 * 257]);
    EXPECT_EQ(light_of({100, 100}, 100), t[65535]);
    // Over white in light, rounded down: half-transparent black is
    // 32767.5 / 65535 of white at 8 bits (alpha 128 is 32896).
    EXPECT_EQ(light_of({0, 0, 0, 128}, 255), white * (65535 - 32896) / 65535);
    EXPECT_EQ(light_of({3, 9, 200, 0}, 255), white);
    // A hair from black or white at 16 bits, in any channel or alpha, is
    // neither; the ends themselves are exact.
    for (const auto& px :
         std::vector<std::vector<int>>{{0, 0, 1}, {1, 0, 0}, {0, 1}, {0, 0, 0, 65534}, {1}, {0, 0, 1, 65535}}) {
        const std::uint64_t v = light_of(px, 65535);
        EXPECT_TRUE(v > 0 && v < white) << px[0] << " " << px[1];
    }
    for (const auto& px :
         std::vector<std::vector<int>>{{65535, 65535, 65534}, {65534, 65535, 65535}, {65534}, {65534, 65535}}) {
        const std::uint64_t v = light_of(px, 65535);
        EXPECT_TRUE(v > 0 && v < white) << px[0] << " " << px[1];
    }
    EXPECT_EQ(light_of({0, 0, 0}, 65535), 0u);
    EXPECT_EQ(light_of({0, 65535}, 65535), 0u);
    EXPECT_EQ(light_of({65535, 65535, 65535}, 65535), white);
    EXPECT_EQ(light_of({0, 0, 0, 0}, 65535), white);
    // Gamma is the stored grey of pm_grey_row.
    EXPECT_EQ(light_of({255, 0, 0}, 255, 0), 299ull * 255 * 255);
}

// A bilevel picture reduced: rows of '0' white and '1' black in, 8-bit
// greys out, each row fed with its weight.
std::vector<std::vector<int>> reduce(const std::vector<std::string>& rows, const std::vector<int>& weights,
                                     int out_cols, int out_rows) {
    std::uint64_t height = 0;
    for (int w : weights)
        height += static_cast<std::uint64_t>(w);
    pm_reducer r;
    EXPECT_EQ(pm_reduce_begin(&r, rows[0].size(), height, static_cast<std::size_t>(out_cols),
                              static_cast<std::uint64_t>(out_rows), 1),
              0);
    std::vector<std::vector<int>> out;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        std::vector<unsigned char> px;
        for (char c : rows[y])
            px.push_back(c == '1');
        std::vector<unsigned char> grey(static_cast<std::size_t>(weights[y] * out_cols), 0xAA);
        const int n = pm_reduce_bilevel_row(&r, px.data(), weights[y], grey.data());
        EXPECT_LE(n, weights[y]);
        for (int k = 0; k < n; ++k)
            out.emplace_back(grey.begin() + k * out_cols, grey.begin() + (k + 1) * out_cols);
    }
    EXPECT_EQ(out.size(), static_cast<std::size_t>(out_rows));
    return out;
}

TEST(Reduce, BilevelPicturesAverageLightExactly) {
    using grid = std::vector<std::vector<int>>;
    // A fine checkerboard is half the light: sRGB 188, not 128.
    std::vector<std::string> checker;
    for (int y = 0; y < 64; ++y) {
        std::string row;
        for (int x = 0; x < 64; ++x)
            row.push_back((x + y) % 2 ? '1' : '0');
        checker.push_back(row);
    }
    EXPECT_EQ(reduce(checker, std::vector<int>(64, 1), 8, 8), grid(8, std::vector<int>(8, 188)));
    EXPECT_EQ(reduce(checker, std::vector<int>(64, 1), 32, 32), grid(32, std::vector<int>(32, 188)));
    // 2:1, blocks of 2 x 2 with 0 to 4 black: light 1, 3/4, 1/2, 1/4, 0.
    EXPECT_EQ(reduce({"0010111111", "0000001011"}, {1, 1}, 5, 1), (grid{{255, 225, 188, 137, 0}}));
    // 3 columns to 2: the middle one counts half to each, so white, black
    // and half of a black column give 1 / 1.5 of the light (213), and half
    // of a white one with a black one 0.5 / 1.5 (156).
    EXPECT_EQ(reduce({"010", "011"}, {1, 1}, 2, 1), (grid{{213, 156}}));
    EXPECT_EQ(reduce({"001"}, {1}, 2, 1), (grid{{255, 156}}));
    // Rows of weight 2 (a PCW picture shown doubled) reduce as the doubled
    // picture does, without doubling it; a row of weight 2 may end two
    // output rows at once.
    const std::vector<std::string> pcw{"0110", "1111", "0000", "0101", "1010"};
    std::vector<std::string> doubled;
    for (const std::string& row : pcw)
        doubled.insert(doubled.end(), {row, row});
    for (const int out_rows : {10, 7, 5, 3, 1})
        EXPECT_EQ(reduce(pcw, std::vector<int>(5, 2), 2, out_rows),
                  reduce(doubled, std::vector<int>(10, 1), 2, out_rows))
            << out_rows << " rows";
    EXPECT_EQ(reduce(pcw, std::vector<int>(5, 2), 4, 10)[4], (std::vector<int>{255, 255, 255, 255}));
    // Weights may differ from row to row: a row of weight 3 over one of 1.
    EXPECT_EQ(reduce({"1", "0"}, {3, 1}, 1, 1), (grid{{137}}));
}

TEST(Reduce, BilevelRowsGiveTheGreysOfTheGeneralReduction) {
    // The bilevel path counts whole columns by their bytes and shares out
    // the straddling ones; it must give exactly what pm_reduce_row gives
    // for the same light, at any ratio and weight, widths up to a PCW row.
    // The last rounds have rows so heavy that the divisor passes 2^40,
    // where the greys come from pm_srgb8_of_light itself; every eighth
    // keeps the picture's size.
    std::mt19937 rng(45);
    for (int round = 0; round < 210; ++round) {
        const int sc = std::uniform_int_distribution<int>(1, round < 150 ? 40 : round < 200 ? 800 : 4096)(rng);
        const int rows = std::uniform_int_distribution<int>(1, 12)(rng);
        std::vector<int> weights(static_cast<std::size_t>(rows));
        std::uint64_t height = 0;
        for (int& w : weights)
            height += static_cast<std::uint64_t>(
                w = round < 200 ? std::uniform_int_distribution<int>(1, 3)(rng) : 1 << 29);
        const bool same_size = round % 8 == 0 && round < 200;
        const std::size_t oc =
            same_size ? static_cast<std::size_t>(sc)
                      : std::uniform_int_distribution<std::size_t>(1, static_cast<std::size_t>(sc))(rng);
        const std::uint64_t orows =
            same_size ? height
                      : std::uniform_int_distribution<std::uint64_t>(1, std::min<std::uint64_t>(height, 40))(rng);
        pm_reducer bilevel, general;
        ASSERT_EQ(pm_reduce_begin(&bilevel, static_cast<std::size_t>(sc), height, oc, orows, 1), 0);
        ASSERT_EQ(pm_reduce_begin(&general, static_cast<std::size_t>(sc), height, oc, orows, 1), 0);
        const int density = std::uniform_int_distribution<int>(0, 4)(rng); // all white ... all black
        std::vector<unsigned char> grey, expected;
        for (int y = 0; y < rows; ++y) {
            std::vector<unsigned char> px(static_cast<std::size_t>(sc));
            std::vector<std::uint64_t> light(px.size());
            for (std::size_t x = 0; x < px.size(); ++x) {
                px[x] = std::uniform_int_distribution<int>(0, 3)(rng) < density;
                light[x] = px[x] == 0;
            }
            const std::size_t w = static_cast<std::size_t>(weights[static_cast<std::size_t>(y)]);
            const std::size_t most = std::min<std::size_t>(w, orows); // output rows a row may complete
            std::vector<unsigned char> g(most * oc);
            std::vector<std::uint64_t> sums(most * oc);
            const int n = pm_reduce_bilevel_row(&bilevel, px.data(), static_cast<int>(w), g.data());
            ASSERT_EQ(n, pm_reduce_row(&general, light.data(), static_cast<int>(w), sums.data()));
            grey.insert(grey.end(), g.begin(), g.begin() + static_cast<std::ptrdiff_t>(n * oc));
            for (std::size_t i = 0; i < static_cast<std::size_t>(n) * oc; ++i)
                expected.push_back(static_cast<unsigned char>(pm_srgb8_of_light(sums[i], general.divisor)));
        }
        ASSERT_EQ(grey.size(), oc * orows);
        ASSERT_EQ(grey, expected) << "round " << round << ": " << sc << " columns to " << oc;
    }
}

TEST(Reduce, SumsAreExactAreaAveragesAndSizesAreChecked) {
    // Random values: every output sum equals the overlap-weighted sum
    // worked out pixel by pixel in rationals.
    std::mt19937 rng(44);
    for (int round = 0; round < 30; ++round) {
        const int sc = std::uniform_int_distribution<int>(1, 40)(rng),
                  sr = std::uniform_int_distribution<int>(1, 30)(rng);
        const int oc = std::uniform_int_distribution<int>(1, sc)(rng),
                  orows = std::uniform_int_distribution<int>(1, sr)(rng);
        std::vector<std::vector<std::uint64_t>> v(static_cast<std::size_t>(sr),
                                                  std::vector<std::uint64_t>(static_cast<std::size_t>(sc)));
        for (auto& row : v)
            for (auto& x : row)
                x = std::uniform_int_distribution<std::uint64_t>(0, 1000)(rng);
        pm_reducer r;
        ASSERT_EQ(pm_reduce_begin(&r, static_cast<std::size_t>(sc), static_cast<std::uint64_t>(sr),
                                  static_cast<std::size_t>(oc), static_cast<std::uint64_t>(orows), 1000),
                  0);
        ASSERT_EQ(r.divisor, static_cast<std::uint64_t>(sc) * static_cast<std::uint64_t>(sr));
        std::vector<std::vector<std::uint64_t>> got;
        std::vector<std::uint64_t> out(static_cast<std::size_t>(oc));
        for (int y = 0; y < sr; ++y)
            if (pm_reduce_row(&r, v[static_cast<std::size_t>(y)].data(), 1, out.data()) == 1)
                got.push_back(out);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(orows));
        for (int j = 0; j < orows; ++j)
            for (int i = 0; i < oc; ++i) {
                // Overlap of [x oc, (x+1) oc) with [i sc, (i+1) sc), and so down.
                std::uint64_t sum = 0;
                for (int y = 0; y < sr; ++y)
                    for (int x = 0; x < sc; ++x) {
                        const long across = std::max(0L, std::min<long>((x + 1L) * oc, (i + 1L) * sc) -
                                                             std::max<long>(x * 1L * oc, i * 1L * sc));
                        const long down = std::max(0L, std::min<long>((y + 1L) * orows, (j + 1L) * sr) -
                                                           std::max<long>(y * 1L * orows, j * 1L * sr));
                        sum += v[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] *
                               static_cast<std::uint64_t>(across * down);
                    }
                ASSERT_EQ(got[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)], sum) << "round " << round;
            }
    }
    // Never enlarged, no empty sizes, and sums that would overflow refused.
    pm_reducer r;
    EXPECT_EQ(pm_reduce_begin(&r, 10, 10, 11, 10, 1), -1);
    EXPECT_EQ(pm_reduce_begin(&r, 10, 10, 10, 11, 1), -1);
    EXPECT_EQ(pm_reduce_begin(&r, 0, 10, 0, 1, 1), -1);
    EXPECT_EQ(pm_reduce_begin(&r, 10, 0, 1, 0, 1), -1);
    EXPECT_EQ(pm_reduce_begin(&r, 1u << 20, 1u << 20, 1, 1, pm_light_white), -1);
    EXPECT_EQ(pm_reduce_begin(&r, 1u << 16, 1u << 16, 1, 1, pm_light_white), 0);
}

TEST(Reduce, TheFittedSizeKeepsTheProportionsAndNeverEnlarges) {
    const struct {
        std::uint64_t cols, height, box_cols, box_rows, fit_cols, fit_rows;
    } cases[] = {
        {720, 512, 320, 320, 320, 228},                               // 227.6
        {720, 256, 320, 320, 320, 114},                               // 113.8
        {512, 720, 320, 320, 228, 320}, {100, 50, 320, 320, 100, 50}, // fits: its own size
        {320, 320, 320, 320, 320, 320}, {10000, 1, 256, 256, 256, 1}, // at least one row
        {1, 10000, 256, 256, 1, 256},   {3, 2, 2, 2, 2, 1},           // 1.33
        {0, 5, 10, 10, 0, 0},           {5, 5, 0, 10, 0, 0},          {2147483647, 2147483647, 2147483647, 1, 1, 1},
    };
    for (const auto& c : cases) {
        std::uint64_t w = 9, h = 9;
        pm_fit_size(c.cols, c.height, c.box_cols, c.box_rows, &w, &h);
        EXPECT_EQ(w, c.fit_cols) << c.cols << " x " << c.height << " in " << c.box_cols << " x " << c.box_rows;
        EXPECT_EQ(h, c.fit_rows) << c.cols << " x " << c.height << " in " << c.box_cols << " x " << c.box_rows;
    }
}

} // namespace
