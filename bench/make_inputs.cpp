// Writes the benchmark inputs: make_inputs DIR gives large (W 2048, H 8192)
// and medium (W 256, H 1024) pages, and the largest area a Microdesign file
// realistically holds (W 90, H 8192: 720 KB of pixels), each in both
// encodings, with realistic content: white margins and gaps, lines of
// text-like detail, black rules and boxes, and repeated rows. And a grey
// picture that squashes to that area, photo.pgm (720 x 16384, 8-bit), for
// the encoder's dithering.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "map_writer.h"
#include "mda_writer.h"

namespace {

// A page: a clear bit is black, so white is 0xFF.
bitmap page(int h, int w, unsigned seed) {
    std::mt19937 rng(seed);
    bitmap bm;
    bm.h = h;
    bm.w = w;
    bm.data.assign(static_cast<std::size_t>(h) * w, 0xFF);
    auto row = [&](int y) { return bm.data.data() + static_cast<std::size_t>(y) * w; };
    const int margin = w / 16;
    int y = h / 32;
    while (y + 16 < h - h / 32) {
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        if (kind < 7) {
            // A line of text: 12 rows of glyph detail in words, then a gap
            // of white rows.
            std::vector<unsigned char> glyphs(static_cast<std::size_t>(w));
            for (int x = margin; x < w - margin;) {
                const int word = std::uniform_int_distribution<int>(2, 9)(rng);
                for (int k = 0; k < word && x < w - margin; ++k, ++x)
                    glyphs[static_cast<std::size_t>(x)] = 1;
                x += 1;
            }
            for (int r = 0; r < 12; ++r, ++y)
                for (int x = margin; x < w - margin; ++x)
                    if (glyphs[static_cast<std::size_t>(x)])
                        row(y)[x] = static_cast<unsigned char>(std::uniform_int_distribution<int>(0, 255)(rng) | 0x81);
            y += 6;
        } else if (kind < 9) {
            // A black rule of three rows.
            for (int r = 0; r < 3; ++r, ++y)
                for (int x = margin; x < w - margin; ++x)
                    row(y)[x] = 0x00;
            y += 8;
        } else {
            // A black box with a white inside, repeated rows.
            const int tall = std::uniform_int_distribution<int>(20, 60)(rng);
            for (int r = 0; r < tall && y < h - h / 32; ++r, ++y)
                for (int x = margin; x < w / 2; ++x)
                    row(y)[x] = r < 2 || r >= tall - 2 || x < margin + 1 || x >= w / 2 - 1 ? 0x00 : 0xFF;
            y += 8;
        }
    }
    return bm;
}

void save(const std::string& path, int h, int w, unsigned char revision, const bytes& body) {
    if (!write_file(path, mda_file(h, w, revision, body))) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_inputs DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    struct { const char* name; int h, w; } sizes[] = {
        {"large", 8192, 2048}, {"medium", 1024, 256}, {"area", 8192, 90}};
    for (const auto& s : sizes) {
        const bitmap bm = page(s.h, s.w, 1);
        save(dir + "/" + s.name + "-runs.mda", s.h, s.w, '0', encode_byte_runs(bm));
        save(dir + "/" + s.name + "-packets.mda", s.h, s.w, '1', encode_row_packets(bm));
    }
    // Refusals: a header and no body, claiming 2048 rows of 32767 bytes (a
    // 512 MiB plane) or the largest picture (8.6 GB, 17 GB with -d).
    save(dir + "/claims-half-gigabyte.mda", 2048, 32767, '1', {});
    save(dir + "/claims-largest.mda", 32767, 32767, '1', {});
    std::mt19937 rng(2);
    if (!write_file(dir + "/photo.pgm", map_file(random_sample_picture(rng, 720, 16384, 1, 255), 5))) {
        std::perror(dir.c_str());
        return 1;
    }
    return 0;
}
