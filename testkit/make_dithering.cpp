// Draws a grey picture in the manner of a photo (a portrait on a sky, with
// fine detail and a step wedge), encodes it with tessly-encode -s in three
// ditherings, converts each file back as tessly -d shows it, and writes
// the three side by side as a PNG: make_dithering DIR writes
// DIR/dithering.png (Floyd-Steinberg, Atkinson, ordered, left to right, in
// linear light, the default) and DIR/dithering-gamma.png (the same with
// --light=gamma, the lighter look of the stored grey).
// Only + - * / and sqrt are used, so every machine draws the same grey.
#include <cmath>
#include <cstdio>
#include <string>

#include "encoder.h"
#include "map_writer.h"
#include "png_writer.h"
#include "tessly.h"

namespace {

constexpr int width = 240;  // pixels of the photo, square
constexpr int height = 300;
constexpr int gap = 16;     // white between the panels

double clamp01(double v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

// 0 outside, 1 inside, a soft edge `soft` pixels wide in between.
double inside(double distance, double soft) {
    return clamp01(0.5 - distance / soft);
}

double mix(double a, double b, double t) {
    return a + (b - a) * t;
}

// Signed distance-like measure to an ellipse: < 0 inside, in pixels.
double ellipse(double x, double y, double cx, double cy, double rx, double ry) {
    const double nx = (x - cx) / rx, ny = (y - cy) / ry;
    const double r = std::sqrt(nx * nx + ny * ny);
    return (r - 1) * (rx < ry ? rx : ry);
}

// A triangle wave of period 1, 0 to 1.
double wave(double t) {
    const double f = t - static_cast<double>(static_cast<long>(t + 1000)) + 1000;
    return f < 0.5 ? 2 * f : 2 - 2 * f;
}

// The grey at (x, y), 0 black to 1 white.
double grey_at(double x, double y) {
    // Sky: light at the top left, darker to the bottom.
    double g = 0.93 - 0.35 * (y / height) - 0.1 * (x / width) * (y / height);
    // A zone plate of fine rings in the top right corner.
    const double zx = x - 205, zy = y - 34, zr2 = zx * zx + zy * zy;
    g = mix(g, wave(zr2 / 90), inside(std::sqrt(zr2) - 26, 1.5));
    // Shoulders: a dark coat with a lighter collar.
    const double coat = ellipse(x, y, 120, 330, 118, 95);
    g = mix(g, 0.22 + 0.12 * (x / width), inside(coat, 2));
    g = mix(g, 0.85, inside(ellipse(x, y, 120, 245, 30, 22), 2) * inside(coat, 2));
    // Neck, then the head: lit from the upper left, as a sphere.
    g = mix(g, 0.58, inside(ellipse(x, y, 120, 215, 26, 40), 2));
    const double hx = (x - 120) / 72, hy = (y - 128) / 92;
    const double h2 = hx * hx + hy * hy;
    if (h2 < 1.1) {
        const double nz = std::sqrt(h2 < 1 ? 1 - h2 : 0);
        const double light = clamp01(-0.45 * hx - 0.5 * hy + 0.74 * nz);
        double face = 0.42 + 0.55 * light;
        // Eyes with a highlight, brows, nose and mouth.
        for (double ex : {93.0, 147.0}) {
            face = mix(face, 0.97, inside(ellipse(x, y, ex, 122, 12, 6), 1.5));
            face = mix(face, 0.12, inside(ellipse(x, y, ex + 1, 122, 5, 5), 1.2));
            face = mix(face, 1.0, inside(ellipse(x, y, ex - 1, 120, 1.6, 1.6), 1));
            face = mix(face, 0.2, inside(std::fabs(ellipse(x, y, ex, 114, 16, 9)) - 1.5, 1.5) * (y < 111 ? 1 : 0));
        }
        face = mix(face, face * 0.85, inside(ellipse(x, y, 125, 150, 6, 16), 4));
        face = mix(face, 0.25, inside(std::fabs(ellipse(x, y, 120, 160, 26, 20)) - 1.2, 1.5) * (y > 172 ? 1 : 0));
        // Hair over the top of the head, in fine strands.
        const double hairline = 80 + 0.0035 * (x - 120) * (x - 120);
        const double hair = inside(y - hairline, 3) * inside(ellipse(x, y, 120, 118, 80, 102), 2);
        face = mix(face, 0.1 + 0.22 * wave(x / 3.1 + y / 11.0) + 0.15 * light, hair);
        g = mix(g, face, inside(ellipse(x, y, 120, 128, 72, 92), 1.5));
    }
    // A step wedge of eight tones along the bottom left.
    if (y >= 280 && y < 296 && x >= 8 && x < 104)
        g = 1 - (static_cast<int>(x - 8) / 12) / 7.0;
    return clamp01(g);
}

// The photo as a 16-bit PGM.
bytes photo() {
    sample_picture p;
    p.cols = width;
    p.rows = height;
    p.maxval = 65535;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.samples.push_back(static_cast<int>(grey_at(x + 0.5, y + 0.5) * 65535 + 0.5));
    return map_file(p, 5);
}

// The photo encoded with -s and the method, as tessly -d shows it: raw
// PBM rows, (width + 7) / 8 bytes each.
bytes panel(const bytes& pgm, int method, int light) {
    encode_flags flags;
    flags.squash = 1;
    flags.dither = method;
    flags.light = light;
    pm_bytes_result mda, pbm;
    if (encode_pbm_bytes(pgm.data(), pgm.size(), flags, &mda) != 0 ||
        convert_mda_bytes(mda.output.data(), mda.output.size(), convert_flags{0, 1, 0}, 0, &pbm) != 0) {
        std::fprintf(stderr, "make_dithering: %s%s", mda.message.c_str(), pbm.message.c_str());
        std::exit(1);
    }
    // Past "P4\n<width> <height>\n".
    std::size_t at = 3;
    while (pbm.output[at] != '\n')
        ++at;
    return bytes(pbm.output.begin() + static_cast<std::ptrdiff_t>(at + 1), pbm.output.end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_dithering DIR\n");
        return 2;
    }
    const bytes pgm = photo();
    const int methods[] = {dither_floyd_steinberg, dither_atkinson, dither_ordered};
    for (const int light : {light_linear, light_gamma}) {
        bytes panels[3];
        for (int i = 0; i < 3; ++i)
            panels[i] = panel(pgm, methods[i], light);
        // Side by side, white between; every panel is `width` pixels, a
        // whole number of bytes, so the panels' bytes line up.
        static_assert(width % 8 == 0 && gap % 8 == 0);
        const int cols = 3 * width + 2 * gap;
        const std::size_t w = width / 8;
        bytes rows;
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < 3; ++i) {
                const auto first = panels[i].begin() + static_cast<std::ptrdiff_t>(y * w);
                rows.insert(rows.end(), first, first + static_cast<std::ptrdiff_t>(w));
                if (i < 2)
                    rows.insert(rows.end(), gap / 8, 0x00);
            }
        const std::string path =
            std::string(argv[1]) + (light == light_linear ? "/dithering.png" : "/dithering-gamma.png");
        if (!write_file(path, png_file(cols, height, rows))) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
