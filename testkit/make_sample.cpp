// Draws the bundled sample picture, a 720 x 256 PCW screen, and writes it in
// both encodings: make_sample DIR writes DIR/pcw-screen.mda (byte runs) and
// DIR/pcw-screen.mdp (row packets).
#include <cmath>
#include <cstdio>
#include <string>

#include "mda_writer.h"

namespace {

constexpr int width = 720;  // pixels
constexpr int height = 256; // source rows; shown doubled, as on the PCW
constexpr double pi = 3.14159265358979323846;

// black[y][x]: drawing is done on the doubled 720 x 512 view, so that
// circles come out round once the picture is shown with double height.
bool black[2 * height][width];

void dot(int x, int y) {
    if (x >= 0 && x < width && y >= 0 && y < 2 * height)
        black[y][x] = true;
}

void box(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            dot(x, y);
}

// 5 x 7 glyphs, one string of five characters per row.
const char* glyph(char c) {
    switch (c) {
    case 'T': return "#####" "..#.." "..#.." "..#.." "..#.." "..#.." "..#..";
    case 'E': return "#####" "#...." "#...." "####." "#...." "#...." "#####";
    case 'S': return ".####" "#...." "#...." ".###." "....#" "....#" "####.";
    case 'L': return "#...." "#...." "#...." "#...." "#...." "#...." "#####";
    case 'Y': return "#...#" "#...#" ".#.#." "..#.." "..#.." "..#.." "..#..";
    case 'P': return "####." "#...#" "#...#" "####." "#...." "#...." "#....";
    case 'C': return ".####" "#...." "#...." "#...." "#...." "#...." ".####";
    case 'W': return "#...#" "#...#" "#...#" "#.#.#" "#.#.#" "#.#.#" ".#.#.";
    default: return "...................................";
    }
}

void text(const char* s, int x, int y, int scale) {
    for (; *s != '\0'; ++s, x += 6 * scale) {
        const char* g = glyph(*s);
        for (int gy = 0; gy < 7; ++gy)
            for (int gx = 0; gx < 5; ++gx)
                if (g[gy * 5 + gx] == '#')
                    box(x + gx * scale, y + gy * scale, x + (gx + 1) * scale, y + (gy + 1) * scale);
    }
}

void draw() {
    // A frame round the screen.
    box(0, 0, width, 6);
    box(0, 2 * height - 6, width, 2 * height);
    box(0, 0, 6, 2 * height);
    box(width - 6, 0, width, 2 * height);
    text("TESSLY", 40, 40, 10);
    text("PCW", 40, 140, 6);
    // The sun: a disc with rays.
    const int cx = 580, cy = 130;
    for (int y = 0; y < 2 * height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double angle = std::atan2(dy, dx);
            if (r < 60 || (r > 72 && r < 110 && std::fmod(angle + 2 * pi, pi / 6) < 0.09))
                dot(x, y);
        }
    // Hills, shaded with a dither that grows darker towards the bottom.
    for (int x = 6; x < width - 6; ++x) {
        const double top = 330 + 45 * std::sin(x / 70.0) + 25 * std::sin(x / 23.0 + 1);
        for (int y = static_cast<int>(top); y < 2 * height - 6; ++y) {
            const double depth = (y - top) / 120.0;
            const bool outline = y - top < 4;
            const bool shade = ((x * 7 + y * 13) % 16) < static_cast<int>(16 * std::min(1.0, 0.25 + depth));
            if (outline || shade)
                dot(x, y);
        }
    }
}

// Source bytes: every other row of the view; a clear bit is a black pixel.
bitmap to_bitmap() {
    bitmap bm;
    bm.h = height;
    bm.w = width / 8;
    bm.data.assign(static_cast<std::size_t>(bm.h) * bm.w, 0xFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (black[2 * y][x])
                bm.data[static_cast<std::size_t>(y) * bm.w + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
    return bm;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sample DIR\n");
        return 2;
    }
    draw();
    const bitmap bm = to_bitmap();
    const std::string dir = argv[1];
    bytes runs = mda_header(bm.h, bm.w, '0');
    bytes body = encode_byte_runs(bm);
    runs.insert(runs.end(), body.begin(), body.end());
    bytes packets = mda_header(bm.h, bm.w, '1', ".MDP");
    body = encode_row_packets(bm);
    packets.insert(packets.end(), body.begin(), body.end());
    if (!write_file(dir + "/pcw-screen.mda", runs) || !write_file(dir + "/pcw-screen.mdp", packets)) {
        std::perror(dir.c_str());
        return 1;
    }
    return 0;
}
