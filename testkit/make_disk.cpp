// Writes a disk image for the checks that run tessly-disk outside the test
// suite (Windows under Wine, the page in a browser): make_disk FILE writes
// a 720K disc in the Extended format holding pictures in two user areas
// (SCREEN.MDA in both), two pictures named SCREEN, files named as Windows
// devices (CON.MDA, AUX.MDA, NUL, LPT1.TXT), names no file system takes as
// they stand, a picture cut short and a file whose block lies past the end
// of the disc. make_disk FILE NAME.TYP=PATH... writes a 720K disc holding
// those files alone, in user area 0; make_disk --180k FILE NAME.TYP=PATH...
// a 180K disc.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "dsk_writer.h"

namespace {

// Puts the file that "NAME.TYP=PATH" names on the disc; false when it
// cannot be read or the argument is not of that form.
bool add_named_file(test_disc* d, const std::string& argument) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos)
        return false;
    const std::string name = argument.substr(0, equals);
    std::ifstream in(argument.substr(equals + 1), std::ios::binary);
    if (!in)
        return false;
    const bytes content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t dot = name.find('.');
    add_file(d, 0, name.substr(0, dot), dot == std::string::npos ? "" : name.substr(dot + 1), content);
    return true;
}

bytes picture(std::mt19937& rng, int h, int w, unsigned char revision, const char* magic) {
    const bitmap bm = random_bitmap(rng, h, w);
    bytes file = mda_file(h, w, revision, revision == '0' ? encode_byte_runs(bm) : encode_row_packets(bm));
    std::copy(magic, magic + 4, file.begin());
    return file;
}

} // namespace

int main(int argc, char** argv) {
    const bool small = argc > 1 && std::string(argv[1]) == "--180k";
    if (small) {
        --argc;
        ++argv;
    }
    if (argc < 2 || (small && argc < 3)) {
        std::fprintf(stderr, "usage: make_disk FILE [NAME.TYP=PATH...]\n       make_disk --180k FILE NAME.TYP=PATH...\n");
        return 2;
    }
    std::mt19937 rng(11);
    test_disc d = small ? pcw180_disc() : pcw720_disc();
    if (argc > 2) {
        for (int i = 2; i < argc; ++i)
            if (!add_named_file(&d, argv[i])) {
                std::fprintf(stderr, "make_disk: cannot add %s\n", argv[i]);
                return 1;
            }
        if (!write_file(argv[1], extended_image(d))) {
            std::perror(argv[1]);
            return 1;
        }
        return 0;
    }
    add_file(&d, 0, "SCREEN", "MDA", picture(rng, 256, 90, '0', ".MDA"));
    add_file(&d, 0, "SCREEN", "MDP", picture(rng, 100, 40, '1', ".MDP"));
    add_file(&d, 3, "SCREEN", "MDA", picture(rng, 50, 20, '1', ".MDA"));
    add_file(&d, 3, "PAGE", "MDP", picture(rng, 300, 90, '1', ".MDP"));
    add_file(&d, 0, "CON", "MDA", picture(rng, 20, 10, '0', ".MDA"));
    add_file(&d, 0, "AUX", "MDA", picture(rng, 20, 10, '1', ".MDA"));
    add_file(&d, 0, "NUL", "", bytes(300, 0x41));
    add_file(&d, 0, "LPT1", "TXT", bytes(20000, 0x42));
    add_file(&d, 0, "A:B*C?", "MDA", picture(rng, 8, 8, '0', ".MDA"));
    add_file(&d, 0, "..", "", bytes(5, 0x43));
    bytes cut = picture(rng, 64, 16, '0', ".MDA");
    cut.resize(cut.size() / 2);
    add_file(&d, 0, "CUT", "MDA", cut);
    const int broken = add_file(&d, 5, "BROKEN", "MDA", picture(rng, 10, 10, '0', ".MDA"));
    directory_entry(&d, broken)[16] = 0x00;
    directory_entry(&d, broken)[17] = 0x10; // block 4096, past the end
    if (!write_file(argv[1], extended_image(d, {true, {}}))) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
