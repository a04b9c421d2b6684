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

TEST(Light, EachGreyBeginsExactlyAtItsThreshold) {
    // pm_srgb8_of_light at every step of the way back: the light of a
    // threshold is that grey and one unit less the grey below, given as a
    // fraction of white, of a third of white (a division that is not a
    // shift) and of a denominator large enough to be brought down first.
    const std::uint64_t white = pm_light_white;
    for (int k = 1; k < 256; ++k) {
        const std::uint64_t t = pm_srgb8_from_light[k];
        const struct {
            std::uint64_t num, den;
            int grey;
        } cases[] = {
            {t, white, k},
            {t - 1, white, k - 1},
            {3 * t, 3 * white, k},
            {3 * t - 1, 3 * white, k - 1},
            {t << 30, white << 30, k},
            {(t << 30) - 1, white << 30, k - 1},
        };
        for (const auto& c : cases)
            ASSERT_EQ(pm_srgb8_of_light(c.num, c.den), c.grey) << c.num << " / " << c.den;
    }
    EXPECT_EQ(pm_srgb8_of_light(0, 1), 0);
    EXPECT_EQ(pm_srgb8_of_light(1, 1), 255);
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

// A bilevel picture shown at out_cols x out_rows: rows of '0' white and
// '1' black in, 8-bit greys out, each row fed with its weight, both as
// one-byte pixels and packed as a PBM packs them, which must agree.
std::vector<std::vector<int>> view(const std::vector<std::string>& rows, const std::vector<int>& weights,
                                   int out_cols, int out_rows) {
    std::uint64_t height = 0;
    for (int w : weights)
        height += static_cast<std::uint64_t>(w);
    pm_view bytes_view, packed_view;
    EXPECT_EQ(pm_view_begin(&bytes_view, rows[0].size(), height, static_cast<std::size_t>(out_cols),
                            static_cast<std::uint64_t>(out_rows)),
              0);
    EXPECT_EQ(pm_view_begin(&packed_view, rows[0].size(), height, static_cast<std::size_t>(out_cols),
                            static_cast<std::uint64_t>(out_rows)),
              0);
    const std::size_t oc = static_cast<std::size_t>(out_cols);
    std::vector<unsigned char> grey(oc * static_cast<std::size_t>(out_rows) + 1, 0xAA), packed_grey = grey;
    std::size_t done = 0, packed_done = 0;
    for (std::size_t y = 0; y < rows.size(); ++y) {
        std::vector<unsigned char> px, bits((rows[y].size() + 7) / 8);
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            px.push_back(rows[y][x] == '1');
            bits[x / 8] |= static_cast<unsigned char>(px.back() << (7 - x % 8));
        }
        done += static_cast<std::size_t>(pm_view_row(&bytes_view, px.data(), weights[y], grey.data() + done * oc));
        packed_done += static_cast<std::size_t>(
            pm_view_packed_row(&packed_view, bits.data(), weights[y], packed_grey.data() + packed_done * oc));
    }
    EXPECT_EQ(done, static_cast<std::size_t>(out_rows));
    EXPECT_EQ(packed_done, done);
    EXPECT_EQ(grey.back(), 0xAA) << "written past the last row";
    EXPECT_TRUE(grey == packed_grey) << "packed rows differ";
    std::vector<std::vector<int>> out;
    for (std::size_t k = 0; k < done; ++k)
        out.emplace_back(grey.begin() + static_cast<std::ptrdiff_t>(k * oc),
                         grey.begin() + static_cast<std::ptrdiff_t>((k + 1) * oc));
    return out;
}

std::vector<std::string> checkerboard(int cols, int rows) {
    std::vector<std::string> picture;
    for (int y = 0; y < rows; ++y) {
        std::string row;
        for (int x = 0; x < cols; ++x)
            row.push_back((x + y) % 2 ? '1' : '0');
        picture.push_back(row);
    }
    return picture;
}

TEST(View, AFineCheckerboardIsHalfTheLightAtEveryRatio) {
    // Not 128, the grey of gamma, and not moiré: a box alone, 1.5 pixels
    // wide, gives 110 to 237 here.
    for (const double ratio : {1.1, 1.5, 2.0, 2.8, 7.0}) {
        const int out_cols = static_cast<int>(140 / ratio), out_rows = static_cast<int>(100 / ratio);
        SCOPED_TRACE(ratio);
        const std::vector<std::vector<int>> even(static_cast<std::size_t>(out_rows),
                                                 std::vector<int>(static_cast<std::size_t>(out_cols), 188));
        EXPECT_EQ(view(checkerboard(140, 100), std::vector<int>(100, 1), out_cols, out_rows), even);
        // A PCW checkerboard, each row shown twice: a row of weight 2 is a
        // pair by itself.
        EXPECT_EQ(view(checkerboard(140, 50), std::vector<int>(50, 2), out_cols, out_rows), even);
    }
    // Odd sizes: a lone last column or row counts for its pair.
    EXPECT_EQ(view(checkerboard(141, 100), std::vector<int>(100, 1), 100, 70),
              std::vector<std::vector<int>>(70, std::vector<int>(100, 188)));
    EXPECT_EQ(view(checkerboard(140, 101), std::vector<int>(101, 1), 100, 70),
              std::vector<std::vector<int>>(70, std::vector<int>(100, 188)));
}

TEST(View, PixelsAreTheLightOfTheirBlocks) {
    using grid = std::vector<std::vector<int>>;
    // 2:1, blocks of 2 x 2 with 0 to 4 black: light 1, 3/4, 1/2, 1/4, 0.
    EXPECT_EQ(view({"0010111111", "0000001011"}, {1, 1}, 5, 1), (grid{{255, 225, 188, 137, 0}}));
    // 4:1 takes two blocks, exactly: 7 of 8 white, then 1 of 8.
    EXPECT_EQ(view({"00100111", "00001111"}, {1, 1}, 2, 1),
              (grid{{pm_srgb8_of_light(7, 8), pm_srgb8_of_light(1, 8)}}));
    // 3 columns to 2: the pair and the lone column, which counts for both
    // places of its pair; rows that are not made fewer stay apart.
    EXPECT_EQ(view({"001", "110"}, {1, 1}, 2, 2), (grid{{255, 0}, {0, 255}}));
    EXPECT_EQ(view({"010", "011"}, {1, 1}, 2, 1), (grid{{188, 188}}));
    // Rows of weight 2 (a PCW picture shown doubled) give what the doubled
    // picture gives, without doubling it; a row of weight 2 may end two
    // rows at once.
    const std::vector<std::string> pcw{"0110", "1111", "0000", "0101", "1010"};
    std::vector<std::string> doubled;
    for (const std::string& row : pcw)
        doubled.insert(doubled.end(), {row, row});
    for (const int out_rows : {20, 10, 7, 5, 3, 1})
        EXPECT_EQ(view(pcw, std::vector<int>(5, 2), 2, out_rows), view(doubled, std::vector<int>(10, 1), 2, out_rows))
            << out_rows << " rows";
    // At its own size, its own pixels.
    EXPECT_EQ(view(pcw, std::vector<int>(5, 2), 4, 10)[4], (std::vector<int>{255, 255, 255, 255}));
    EXPECT_EQ(view(pcw, std::vector<int>(5, 2), 4, 10)[7], (std::vector<int>{255, 0, 255, 0}));
    // Weights may differ from row to row, and pairs straddle them: a row
    // of weight 3 over one of 1 is a black pair and a mixed one.
    EXPECT_EQ(view({"1", "0"}, {3, 1}, 1, 1), (grid{{137}}));
    // Larger: each pixel repeated a whole number of times (3 for 2 x 1 in
    // 5 x 2), and a screen pixel on the edge the mix of two.
    EXPECT_EQ(view({"01"}, {1}, 5, 2), (grid{{255, 255, 188, 0, 0}, {255, 255, 188, 0, 0}}));
}

// The view worked out the slow way, from the rule: the picture's rows
// written out by weight, its pixels taken in pairs where it is made
// smaller (a lone last one counting twice) and the result, repeated, read
// back by the exact area average of each screen pixel's box.
std::vector<unsigned char> view_by_rule(const std::vector<std::vector<unsigned char>>& rows,
                                        const std::vector<int>& weights, std::size_t oc, std::size_t orows) {
    std::vector<std::vector<unsigned char>> unit;
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (int k = 0; k < weights[y]; ++k)
            unit.push_back(rows[y]);
    const std::size_t sc = rows[0].size(), sh = unit.size();
    const bool hx = oc < sc, hy = orows < sh;
    const std::size_t fc = hx ? (sc + 1) / 2 : sc, fr = hy ? (sh + 1) / 2 : sh;
    // White places of each first-stage pixel, out of 4.
    std::vector<std::vector<std::uint64_t>> first(fr, std::vector<std::uint64_t>(fc, 0));
    for (std::size_t y = 0; y < fr; ++y)
        for (std::size_t x = 0; x < fc; ++x)
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    std::size_t sy = hy ? std::min(2 * y + static_cast<std::size_t>(dy), sh - 1) : y;
                    std::size_t sx = hx ? std::min(2 * x + static_cast<std::size_t>(dx), sc - 1) : x;
                    first[y][x] += unit[sy][sx] == 0;
                }
    const std::size_t kx = (oc + fc - 1) / fc, ky = (orows + fr - 1) / fr;
    const std::size_t uc = fc * kx, ur = fr * ky; // the repeated pixels
    std::vector<unsigned char> grey;
    for (std::size_t j = 0; j < orows; ++j)
        for (std::size_t i = 0; i < oc; ++i) {
            // Repeated pixel (x, y) is [x oc, (x+1) oc) across in units where
            // screen pixel i is [i uc, (i+1) uc); so down.
            std::uint64_t sum = 0;
            for (std::size_t y = 0; y < ur; ++y)
                for (std::size_t x = 0; x < uc; ++x) {
                    const std::int64_t across =
                        std::max<std::int64_t>(0, std::min<std::int64_t>((x + 1) * oc, (i + 1) * uc) -
                                                      std::max<std::int64_t>(x * oc, i * uc));
                    const std::int64_t down =
                        std::max<std::int64_t>(0, std::min<std::int64_t>((y + 1) * orows, (j + 1) * ur) -
                                                      std::max<std::int64_t>(y * orows, j * ur));
                    sum += first[y / ky][x / kx] * static_cast<std::uint64_t>(across * down);
                }
            grey.push_back(static_cast<unsigned char>(pm_srgb8_of_light(sum, 4 * uc * ur)));
        }
    return grey;
}

TEST(View, RowByRowGivesWhatTheRuleGives) {
    // Random pictures, weights, sizes smaller and larger in each
    // direction, and the same size.
    std::mt19937 rng(45);
    for (int round = 0; round < 300; ++round) {
        const int sc = std::uniform_int_distribution<int>(1, 24)(rng);
        const int rows = std::uniform_int_distribution<int>(1, 10)(rng);
        std::vector<int> weights(static_cast<std::size_t>(rows));
        std::uint64_t height = 0;
        for (int& w : weights)
            height += static_cast<std::uint64_t>(w = std::uniform_int_distribution<int>(1, 3)(rng));
        const std::size_t oc = round % 10 == 0 ? static_cast<std::size_t>(sc)
                                               : std::uniform_int_distribution<std::size_t>(1, 3 * sc)(rng);
        const std::size_t orows = round % 10 == 0 ? height
                                                  : std::uniform_int_distribution<std::size_t>(1, 3 * height)(rng);
        const int density = std::uniform_int_distribution<int>(0, 4)(rng); // all white ... all black
        std::vector<std::vector<unsigned char>> picture;
        std::vector<std::string> text;
        for (int y = 0; y < rows; ++y) {
            std::vector<unsigned char> px(static_cast<std::size_t>(sc));
            std::string t;
            for (auto& p : px) {
                p = std::uniform_int_distribution<int>(0, 3)(rng) < density;
                t.push_back(p ? '1' : '0');
            }
            picture.push_back(px);
            text.push_back(t);
        }
        const std::vector<std::vector<int>> got =
            view(text, weights, static_cast<int>(oc), static_cast<int>(orows));
        std::vector<unsigned char> flat;
        for (const auto& row : got)
            flat.insert(flat.end(), row.begin(), row.end());
        ASSERT_EQ(flat, view_by_rule(picture, weights, oc, orows))
            << "round " << round << ": " << sc << " x " << height << " in " << oc << " x " << orows;
    }
}

TEST(View, HeavyRowsAndSizesPastTheLimitsAreChecked) {
    // Rows so heavy that the sums pass 2^40, where the greys come from
    // pm_srgb8_of_light itself: half the light is still 188.
    const std::vector<std::vector<int>> half{{188}};
    EXPECT_EQ(view({std::string(2000, '0'), std::string(2000, '1')}, {1 << 29, 1 << 29}, 1, 1), half);
    EXPECT_EQ(view({"0", "1"}, {1 << 30, 1 << 30}, 1, 1), half);
    pm_view v;
    EXPECT_EQ(pm_view_begin(&v, 0, 10, 1, 1), -1);
    EXPECT_EQ(pm_view_begin(&v, 10, 0, 1, 1), -1);
    EXPECT_EQ(pm_view_begin(&v, 10, 10, 0, 1), -1);
    EXPECT_EQ(pm_view_begin(&v, 10, 10, 1, 0), -1);
    EXPECT_EQ(pm_view_begin(&v, std::size_t{1} << 40, 2, 1, 1), -1); // columns past 32 bits
    EXPECT_EQ(pm_view_begin(&v, 1, 1, std::size_t{1} << 33, 1), -1); // a repeat past 32 bits
    EXPECT_EQ(pm_view_begin(&v, 1, 1, 1, std::uint64_t{1} << 33), -1);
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
