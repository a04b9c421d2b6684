// Pictures made by ImageMagick, through tessly-encode and back through
// tessly -d, as a user would make them: a gradient comes back as an even
// ramp of dots in each dithering, solid black and white stay solid, and a
// transparent background is white. Skipped, with a line saying so, when
// ImageMagick's convert is missing; under CI=true that fails instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

// The path of `tool` on the PATH, or "".
std::string find_tool(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + tool;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

// ImageMagick's convert, or the reason the test cannot run.
std::string convert_tool() {
    static const std::string path = find_tool("convert");
    return path;
}

#define NEED_CONVERT()                                                                                          \
    do {                                                                                                        \
        if (convert_tool().empty()) {                                                                           \
            const char* ci = std::getenv("CI");                                                                 \
            if (ci != nullptr && std::string(ci) == "true")                                                     \
                FAIL() << "convert (ImageMagick) is not installed, and CI must run every test";                  \
            GTEST_SKIP() << "skipped: convert (ImageMagick) is not installed";                                  \
        }                                                                                                       \
    } while (0)

// Runs convert with `args`; its standard output.
std::string convert(const std::vector<std::string>& args) {
    const process_result r = run_program(convert_tool().c_str(), args);
    EXPECT_EQ(r.status, 0) << "convert failed: " << r.err;
    return r.out;
}

// A picture as tessly writes it (raw PBM), pixel by pixel: 1 black.
struct bitmap_view {
    int cols = 0, rows = 0;
    std::string data;
    int black(int x, int y) const {
        const std::size_t w = static_cast<std::size_t>(cols + 7) / 8;
        return (static_cast<unsigned char>(data[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x / 8)]) >>
                (7 - x % 8)) &
               1;
    }
};

// Encodes `image` with `options`, converts the file back with tessly -d.
bitmap_view encode_and_view(const std::string& image, const std::vector<std::string>& options) {
    process_options in;
    in.input = image;
    const process_result mda = run_encoder(options, in);
    EXPECT_EQ(mda.status, 0) << mda.err;
    in.input = mda.out;
    const process_result pbm = run_tessly({"-d"}, in);
    EXPECT_EQ(pbm.status, 0) << pbm.err;
    bitmap_view v;
    const std::size_t size_end = pbm.out.find('\n', 3);
    if (pbm.out.compare(0, 3, "P4\n") != 0 || size_end == std::string::npos)
        return v;
    v.cols = std::stoi(pbm.out.substr(3));
    v.rows = std::stoi(pbm.out.substr(pbm.out.find(' ', 3) + 1));
    v.data = pbm.out.substr(size_end + 1);
    EXPECT_EQ(v.data.size(), static_cast<std::size_t>(v.cols + 7) / 8 * v.rows);
    return v;
}

const char* const dithers[] = {"floyd-steinberg", "atkinson", "ordered"};

// The light of an sRGB value 0 to 1.
double srgb_light(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TEST(Pictures, AGradientComesBackAsAnEvenRampInEachDithering) {
    NEED_CONVERT();
    // 256 x 512, white at the top to black at the bottom, squashed to 256
    // rows for the tall pixels and shown doubled again: in each band of 32
    // rows the share of black follows the darkness: of the light by
    // default, of the stored grey with --light=gamma. Atkinson, which drops
    // a quarter of the error, lightens the light tones and darkens the dark
    // ones, so it has more room; in every method no band is lighter than the
    // one above it.
    const std::string gradient = convert({"-size", "256x512", "gradient:white-black", "pgm:-"});
    const double tolerance[] = {0.03, 0.12, 0.03};
    for (const char* light : {"linear", "gamma"}) {
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE(std::string(dithers[m]) + ", " + light);
            const bitmap_view v = encode_and_view(
                gradient, {"-s", std::string("--dither=") + dithers[m], std::string("--light=") + light});
            ASSERT_EQ(v.cols, 256);
            ASSERT_EQ(v.rows, 512);
            double before = -1;
            for (int band = 0; band < 16; ++band) {
                int black = 0;
                double darkness = 0;
                for (int y = 32 * band; y < 32 * band + 32; ++y) {
                    const double grey = 1 - y / 511.0;
                    darkness += 256 * (1 - (light[0] == 'l' ? srgb_light(grey) : grey));
                    for (int x = 0; x < 256; ++x)
                        black += v.black(x, y);
                }
                const double share = black / (32.0 * 256);
                EXPECT_NEAR(share, darkness / (32.0 * 256), tolerance[m]) << "band " << band;
                EXPECT_GE(share, before) << "band " << band;
                before = share;
            }
        }
    }
}

TEST(Pictures, SolidBlackAndWhiteStaySolid) {
    NEED_CONVERT();
    // Grey and colour, with and without -s, in every method: not one stray
    // dot, and the columns that round 100 up to 104 are white.
    for (const char* colour : {"black", "white"}) {
        for (const char* format : {"pgm:-", "ppm:-", "pam:-"}) {
            const std::string image = convert({"-size", "100x60", std::string("xc:") + colour, format});
            for (const char* method : {"floyd-steinberg", "atkinson", "ordered", "threshold"}) {
                for (int squash = 0; squash <= 1; ++squash) {
                    SCOPED_TRACE(std::string(colour) + " " + format + " " + method + (squash ? " -s" : ""));
                    std::vector<std::string> options{std::string("--dither=") + method};
                    if (squash)
                        options.push_back("-s");
                    const bitmap_view v = encode_and_view(image, options);
                    ASSERT_EQ(v.cols, 104);
                    ASSERT_EQ(v.rows, squash ? 60 : 120);
                    int wrong = 0;
                    for (int y = 0; y < v.rows; ++y)
                        for (int x = 0; x < v.cols; ++x)
                            wrong += v.black(x, y) != (x < 100 && colour[0] == 'b');
                    EXPECT_EQ(wrong, 0);
                }
            }
        }
    }
}

TEST(Pictures, ATransparentBackgroundComesOutWhite) {
    NEED_CONVERT();
    // A PNG of an opaque black disc on a transparent background, the way
    // the README gives it (PAM keeps the alpha): white around the disc,
    // black inside it, in every method.
    const std::string png = temp_file("");
    convert({"-size", "80x80", "xc:none", "-fill", "black", "-draw", "circle 40,40 40,20", "png:" + png});
    const std::string pam = convert({png, "pam:-"});
    std::remove(png.c_str());
    ASSERT_EQ(pam.compare(0, 3, "P7\n"), 0);
    for (const char* method : {"floyd-steinberg", "atkinson", "ordered", "threshold"}) {
        SCOPED_TRACE(method);
        const bitmap_view v = encode_and_view(pam, {"-s", std::string("--dither=") + method});
        ASSERT_EQ(v.cols, 80);
        ASSERT_EQ(v.rows, 80);
        int wrong = 0;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) {
                const double r = std::hypot(x + 0.5 - 40, y + 0.5 - 40);
                if (r > 23)
                    wrong += v.black(x, y);
                else if (r < 17)
                    wrong += !v.black(x, y);
            }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
