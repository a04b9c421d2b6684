// Writes the seed corpus: make_corpus DIR. Small files of both encodings and
// the edge cases the tests build, with byte 4 choosing the flags; the edge
// cases get a NAME.expect with their outcome.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "mda_writer.h"

namespace {

std::string dir;

// Writes one seed; with `expect`, also NAME.expect, the outcome the replay
// test checks.
void save(const std::string& name, bytes file, int flag_bits, const char* expect = nullptr) {
    if (file.size() > 4)
        file[4] = static_cast<unsigned char>(flag_bits);
    const std::string path = dir + "/" + name;
    const std::string outcome = expect != nullptr ? std::string(expect) + "\n" : "";
    if (!write_file(path, file) ||
        (expect != nullptr && !write_file(path + ".expect", bytes(outcome.begin(), outcome.end())))) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus DIR\n");
        return 2;
    }
    dir = argv[1];
    std::mt19937 rng(4);
    for (int i = 0; i < 8; ++i) {
        const int h = 1 + i % 5;
        const int w = i < 6 ? 1 + 3 * i : 130 + i;
        const bitmap bm = random_bitmap(rng, h, w);
        save("runs-" + std::to_string(i), mda_file(h, w, '0', encode_byte_runs(bm, &rng)), i);
        const unsigned char revision = "13\x00\xff"[i % 4];
        save("packets-" + std::to_string(i), mda_file(h, w, revision, encode_row_packets(bm, &rng)), 7 - i);
    }
    save("runs-example", mda_file(3, 2, '0', {0xF0, 0x00, 0x03, 0x0F, 0xFF, 0x00}), 0, "ok");
    save("packets-example", mda_file(4, 2, '1', {0x01, 0x01, 0xF0, 0x0F, 0x02, 0xFF, 0xFF, 0x00, 0x81, 0x03}), 0,
         "ok");
    bytes wide = {0x01, 0x80};
    wide.insert(wide.end(), 129, 0xA1);
    wide.push_back(0x81);
    wide.push_back(0x44);
    save("packets-overrun", mda_file(1, 150, '1', wide), 2, "ok");
    save("no-rows", mda_file(0, 4, '0', {}), 3, "ok");
    save("widest-truncated", mda_file(1, 32767, '1', {0x01, 0x81, 0x00}), 0, "error: Unexpected end of MDA file");
    save("tallest-truncated", mda_file(32767, 1, '0', {0x00, 0x00}), 1, "error: Unexpected end of MDA file");
    save("tallest-doubled", mda_file(32767, 1, '0', {0x00, 0x00}), 2, "error: Not enough memory for conversion.");
    save("negative-height", mda_header(-1, 2), 0, "error: Invalid image dimensions in MDA file (-1 rows of 2 bytes)");
    save("zero-width", mda_header(2, 0), 0, "error: Invalid image dimensions in MDA file (2 rows of 0 bytes)");
    save("short-header", bytes(127, '.'), 0, "error: Not a .MDA file");
    save("lower-magic", mda_header(1, 1, '0', ".mda"), 0, "error: Not a .MDA file");
    return 0;
}
