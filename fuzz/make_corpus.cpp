// Writes the seed corpora: make_corpus KIND DIR, KIND one of
//   mda        MDA files of both encodings and the edge cases the tests
//              build, byte 4 choosing the flags (fuzz/corpus)
//   pbm        a flags byte, then a PBM, PGM, PPM or PAM image
//              (fuzz/corpus-pbm)
//   roundtrip  options, width, height and the picture (fuzz/corpus-roundtrip)
//   disk       disk images made by the test kit, whole and damaged
//              (fuzz/corpus-disk)
//   diskwrite  writes and removals, then a disk image (fuzz/corpus-diskwrite)
//   pixbuf     a byte choosing the pieces, then an MDA file
//              (fuzz/corpus-pixbuf)
// Edge cases get a NAME.expect with their outcome, which the replay test
// checks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "dsk_writer.h"
#include "map_writer.h"
#include "mda_writer.h"
#include "pbm_writer.h"

namespace {

std::string dir;

// Writes one seed and, with `expect`, NAME.expect.
void save(const std::string& name, const bytes& file, const char* expect = nullptr) {
    const std::string path = dir + "/" + name;
    const std::string outcome = expect != nullptr ? std::string(expect) + "\n" : "";
    if (!write_file(path, file) ||
        (expect != nullptr && !write_file(path + ".expect", bytes(outcome.begin(), outcome.end())))) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// An MDA seed with byte 4 choosing -a, -d and -i.
void save_mda(const std::string& name, bytes file, int flag_bits, const char* expect = nullptr) {
    if (file.size() > 4)
        file[4] = static_cast<unsigned char>(flag_bits);
    save(name, file, expect);
}

void mda_seeds() {
    std::mt19937 rng(4);
    for (int i = 0; i < 8; ++i) {
        const int h = 1 + i % 5;
        const int w = i < 6 ? 1 + 3 * i : 130 + i;
        const bitmap bm = random_bitmap(rng, h, w);
        save_mda("runs-" + std::to_string(i), mda_file(h, w, '0', encode_byte_runs(bm, &rng)), i);
        const unsigned char revision = "13\x00\xff"[i % 4];
        save_mda("packets-" + std::to_string(i), mda_file(h, w, revision, encode_row_packets(bm, &rng)), 7 - i);
    }
    save_mda("runs-example", mda_file(3, 2, '0', {0xF0, 0x00, 0x03, 0x0F, 0xFF, 0x00}), 0, "ok");
    save_mda("packets-example", mda_file(4, 2, '1', {0x01, 0x01, 0xF0, 0x0F, 0x02, 0xFF, 0xFF, 0x00, 0x81, 0x03}), 0,
             "ok");
    bytes wide = {0x01, 0x80};
    wide.insert(wide.end(), 129, 0xA1);
    wide.push_back(0x81);
    wide.push_back(0x44);
    save_mda("packets-overrun", mda_file(1, 150, '1', wide), 2, "ok");
    save_mda("no-rows", mda_file(0, 4, '0', {}), 3, "ok");
    save_mda("widest-truncated", mda_file(1, 32767, '1', {0x01, 0x81, 0x00}), 0, "error: Unexpected end of MDA file");
    save_mda("tallest-truncated", mda_file(32767, 1, '0', {0x00, 0x00}), 1, "error: Unexpected end of MDA file");
    save_mda("tallest-doubled", mda_file(32767, 1, '0', {0x00, 0x00}), 2,
             "error: Picture too large: 8 x 65534 pixels, more than the limit of 262144 pixels");
    save_mda("negative-height", mda_header(-1, 2), 0,
             "error: Invalid image dimensions in MDA file (-1 rows of 2 bytes)");
    save_mda("zero-width", mda_header(2, 0), 0, "error: Invalid image dimensions in MDA file (2 rows of 0 bytes)");
    save_mda("short-header", bytes(127, '.'), 0, "error: Not a .MDA file");
    save_mda("lower-magic", mda_header(1, 1, '0', ".mda"), 0, "error: Not a .MDA file");
}

// A seed of the PBM target: the flags byte (see fuzz_pbm.cpp), then the
// image.
void save_pbm(const std::string& name, int flag_bits, const bytes& image, const char* expect = nullptr) {
    bytes file(image.size() + 1);
    file[0] = static_cast<unsigned char>(flag_bits);
    std::copy(image.begin(), image.end(), file.begin() + 1);
    save(name, file, expect);
}

bytes text(const char* s) {
    return bytes(s, s + std::strlen(s));
}

void pbm_seeds() {
    std::mt19937 rng(5);
    for (int i = 0; i < 8; ++i) {
        const picture p = random_picture(rng, i < 6 ? 1 + 7 * i : 1000 + i, 1 + i % 4);
        save_pbm("image-" + std::to_string(i), i, pbm_file(i % 2 ? doubled(p) : p, i % 3 == 0, &rng));
    }
    save_pbm("plain-comments", 0, text("P1\n# a comment\n3 2\n1 0 1#x\n010\n"), "ok");
    save_pbm("no-rows", 1, text("P4 9 0\n"), "ok");
    save_pbm("empty", 0, {}, "error: Not a PBM, PGM, PPM or PAM image (the input is empty)");
    save_pbm("greyscale", 0, text("P5 1 1 255\n\x7f"), "ok");
    save_pbm("widest-truncated", 0, text("P4 262136 1\n\xff"), "error: Unexpected end of PBM file");
    save_pbm("too-tall-doubled", 2, text("P4 8 65535\n"),
             "error: Picture too large for an MDA file: 8 x 65535 pixels, 32768 rows after -d (at most 262136 "
             "pixels wide and 32767 rows high)");
    save_pbm("zero-width", 0, text("P1 0 3\n"), "error: Cannot store a picture 0 pixels wide in an MDA file");
    save_pbm("bad-digit", 0, text("P1 2 1\n07"), "error: Invalid character '7' in plain PBM pixels");
    save_pbm("overflow", 0, text("P4 99999999999 1\n"), "error: Invalid PBM header (the width is too large)");

    // A seed for each greyscale and colour form, in each dithering, some
    // with -s or -d, 16-bit samples in some.
    struct {
        const char* name;
        int format;
        const char* tupltype;
        int depth, maxval;
    } forms[] = {
        {"pgm-plain", 2, nullptr, 1, 255},
        {"pgm-raw", 5, nullptr, 1, 255},
        {"pgm-raw-16-bit", 5, nullptr, 1, 65535},
        {"ppm-plain-16-bit", 3, nullptr, 3, 1000},
        {"ppm-raw", 6, nullptr, 3, 255},
        {"pam-blackandwhite", 7, "BLACKANDWHITE", 1, 1},
        {"pam-grayscale", 7, "GRAYSCALE", 1, 15},
        {"pam-rgb-16-bit", 7, "RGB", 3, 65535},
        {"pam-blackandwhite-alpha", 7, "BLACKANDWHITE_ALPHA", 2, 1},
        {"pam-grayscale-alpha", 7, "GRAYSCALE_ALPHA", 2, 255},
        {"pam-rgb-alpha", 7, "RGB_ALPHA", 4, 255},
        {"pam-rgb-alpha-16-bit", 7, "RGB_ALPHA", 4, 300},
        {"pam-no-tupltype", 7, nullptr, 2, 255},
    };
    int k = 0;
    for (const auto& f : forms) {
        const sample_picture p = random_sample_picture(rng, 3 + 11 * k % 70, 1 + k % 9, f.depth, f.maxval);
        // Dithering k % 4, -s for every third, -d for every fifth, -2 and -i
        // now and then.
        const int flag_bits = (k % 4) << 4 | (k % 3 == 0 ? 8 : k % 5 == 0 ? 2 : 0) | (k % 2) | (k % 7 == 1 ? 4 : 0);
        save_pbm(f.name, flag_bits, map_file(p, f.format, f.tupltype), "ok");
        ++k;
    }

    save_pbm("maxval-zero", 0, text("P5 1 1 0\n\x00"), "error: Invalid PGM header (the maxval must be 1 to 65535, not 0)");
    save_pbm("maxval-too-large", 0, text("P3 1 1 65536\n1 2 3\n"),
             "error: Invalid PPM header (the maxval must be 1 to 65535, not 65536)");
    save_pbm("sample-over-maxval", 0x30, text("P5 2 1 100\n\x64\x65"),
             "error: Invalid PGM pixels (a sample over the maxval 100)");
    save_pbm("pam-depth-mismatch", 0, text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n\x01\x02"),
             "error: Invalid PAM header (DEPTH 2 does not match TUPLTYPE RGB, which has 3)");
    save_pbm("pam-header-truncated", 0, text("P7\nWIDTH 1\nHEIGHT 1\nDEP"), "error: Invalid PAM header (it ends before ENDHDR)");
    save_pbm("ppm-16-bit-truncated", 0x18, text("P6 1 2 65535\n\x01\x02\x03\x04\x05\x06\x07"),
             "error: Unexpected end of PPM file");
    save_pbm("too-tall-squashed", 8, text("P5 8 65535 255\n"),
             "error: Picture too large for an MDA file: 8 x 65535 pixels, 32768 rows after -s (at most 262136 "
             "pixels wide and 32767 rows high)");
    save_pbm("widest-grey-truncated", 0x20, text("P5 262136 1 255\n\x80"), "error: Unexpected end of PGM file");
    // A PAM header line one past the longest: refused, never stored.
    save_pbm("pam-line-256", 0, text(("P7\n#" + std::string(255, 'c') + "\n").c_str()),
             "error: Invalid PAM header (a line longer than 255 characters)");
    save_pbm("squash-and-double", 0x0A, text("P5 1 2 255\n\x01\x02"),
             "error: -s and -d do not go together: -s halves a picture of square pixels, -d one with every row "
             "twice");
}

void roundtrip_seeds() {
    std::mt19937 rng(6);
    for (int i = 0; i < 16; ++i) {
        // Options, the form of the rest and of the picture, width - 1 (two
        // bytes), height and dithering, then the picture: mostly white or
        // black bytes, so that runs and repeats occur, given as they are or
        // as (count, byte) pairs. Every fourth picture is wider than a
        // 129-byte literal; each form of picture comes in every dithering.
        const int cols = i % 4 == 3 ? 1030 + 97 * i : 1 + i * 37 % 256;
        const bool pairs = i % 2 != 0;
        const int form = i / 4, squash = i % 3 == 0 ? 128 : 0;
        bytes seed{static_cast<unsigned char>(i | (pairs ? 16 : 0) | form << 5 | squash),
                   static_cast<unsigned char>((cols - 1) & 0xFF), static_cast<unsigned char>((cols - 1) >> 8),
                   static_cast<unsigned char>(i * 11 % 40 | (i % 4) << 6)};
        for (int k = std::uniform_int_distribution<int>(0, 64)(rng); k > 0; --k) {
            if (pairs)
                seed.push_back(static_cast<unsigned char>(std::uniform_int_distribution<int>(0, 255)(rng)));
            const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
            seed.push_back(static_cast<unsigned char>(kind == 0 ? 0x00 : kind == 1 ? 0xFF : rng() & 0xFF));
        }
        save("picture-" + std::to_string(i), seed, "ok");
    }
    // Rows of 300 bytes: runs of 127 to 130 and 256 bytes, and literals of
    // 128 to 131 bytes between them.
    bytes runs{16, 0x5F, 0x09, 3};
    for (int n : {127, 128, 129, 130, 256})
        runs.insert(runs.end(), {static_cast<unsigned char>(n - 1), static_cast<unsigned char>(n % 2 ? 0xFF : 0x00),
                                 0, 0x5A});
    save("run-limits", runs, "ok");
    bytes literals{0, 0x5F, 0x09, 4};
    for (int n : {128, 129, 130, 131}) {
        for (int k = 0; k < n; ++k)
            literals.push_back(static_cast<unsigned char>(k % 2 ? k : 255 - k));
        literals.insert(literals.end(), 3, 0xFF);
    }
    save("literal-limits", literals, "ok");
}

// A few files on a disc: a picture, text of several blocks, an empty file
// and one of several extents when the disc holds it, in three user areas.
void fill(test_disc* d, std::mt19937& rng, bool big) {
    const bitmap bm = random_bitmap(rng, 6, 9);
    add_file(d, 0, "PIC", "MDA", mda_file(6, 9, '0', encode_byte_runs(bm)));
    bytes text(2000);
    for (unsigned char& c : text)
        c = static_cast<unsigned char>('a' + rng() % 26);
    add_file(d, 3, "NOTES", "TXT", text);
    add_file(d, 15, "EMPTY", "", {});
    if (big)
        add_file(d, 0, "BIG", "DAT", bytes(20000, 0x5A));
}

// The image's tracks from `from` on, left unformatted to keep seeds small.
container_options tracks_from(const test_disc& d, int from) {
    container_options o;
    for (int t = from; t < d.sides * d.tracks_per_side; ++t)
        o.unformatted.push_back(t);
    return o;
}

void disk_seeds() {
    std::mt19937 rng(8);
    test_disc tiny = tiny_disc();
    fill(&tiny, rng, false);
    save("tiny-extended", extended_image(tiny), "ok");
    save("tiny-cpcemu-interleaved", cpcemu_image(tiny, {true, {}}), "ok");
    // A block past the end, a block shared by two files, an unformatted
    // track: files damaged, the image read.
    test_disc damaged = tiny;
    directory_entry(&damaged, 0)[16] = 0x40;
    directory_entry(&damaged, 1)[17] = directory_entry(&damaged, 1)[16];
    save("tiny-damaged", extended_image(damaged, {false, {8}}), "ok");
    test_disc wide = pcw720_disc();
    fill(&wide, rng, true);
    save("pcw720-sparse", extended_image(wide, tracks_from(wide, 8)), "ok");
    test_disc pcw = pcw180_disc();
    fill(&pcw, rng, true);
    bytes cut = cpcemu_image(pcw);
    cut.resize(track_info_offset(pcw, 5) + 700);
    save("pcw180-cut", cut, "ok");
    save("pcw180-raw", raw_image(pcw), "ok");
    test_disc cpc = cpc_data_disc();
    fill(&cpc, rng, false);
    save("cpc-data", extended_image(cpc, tracks_from(cpc, 3)), "ok");
    tiny.data[0] = 0xE5; // no specification: the 180K default, whose sectors are larger
    save("tiny-no-specification", extended_image(tiny),
         "error: the directory cannot be read: track 1 side 0: sector 1 holds 256 bytes of 512");
    save("empty", {},
         "error: not a disk image (neither a CPCEMU nor an Extended image, nor a raw dump of 184320 or 737280 "
         "bytes)");
    const bytes whole = extended_image(tiny_disc());
    save("cut-header", bytes(whole.begin(), whole.begin() + 100),
         "error: the image ends inside its disk information block (100 bytes)");
    bytes three = whole;
    three[49] = 3;
    save("three-sides", three, "error: the image claims 3 sides");

    // Boundaries where a wrong test reads or divides out of bounds: a block
    // number equal to the disc's block count; a CPCEMU track whose sector
    // size code would shift 128 by 100; and a 720K disc whose specification
    // asks for 1K blocks, which its 711 blocks would number in 16 bits, so
    // that a directory entry maps less than an extent.
    test_disc at_end = tiny_disc();
    fill(&at_end, rng, false);
    directory_entry(&at_end, 0)[16] = static_cast<unsigned char>(disc_blocks(at_end));
    save("block-at-the-end", extended_image(at_end), "ok");
    bytes size_code = cpcemu_image(at_end);
    size_code[track_info_offset(at_end, 2) + 20] = 100;
    save("size-code-100", size_code, "ok");
    test_disc narrow = pcw720_disc();
    fill(&narrow, rng, true);
    std::memcpy(narrow.data.data(), "\x03\x01\x50\x09\x02\x01\x03\x02", 8);
    save("1k-blocks-numbered-in-16-bits", extended_image(narrow, tracks_from(narrow, 8)), "ok");
}

// A seed of the writer's target: the operations (see fuzz_disk_write.cpp),
// then the image.
void save_writes(const std::string& name, const std::vector<bytes>& operations, const bytes& image,
                 const char* expect) {
    bytes seed{static_cast<unsigned char>(operations.size())};
    for (const bytes& op : operations)
        seed.insert(seed.end(), op.begin(), op.end());
    seed.insert(seed.end(), image.begin(), image.end());
    save(name, seed, expect);
}

// Operations: write (0), write replacing (2) or remove (3), in `user`'s
// area, the name by its index, `size` bytes written.
bytes write_op(int kind, int user, int name, int size) {
    const bool large = size > 0x7FFF;
    const int n = large ? size / 64 : size;
    return {static_cast<unsigned char>(kind | user << 2), static_cast<unsigned char>(name),
            static_cast<unsigned char>((large ? 0x80 : 0) | n >> 8), static_cast<unsigned char>(n & 0xFF)};
}

void disk_write_seeds() {
    std::mt19937 rng(9);
    // Each disc keeps few formatted tracks beyond its files, to keep the
    // seeds small; the writer never counts the others as free.
    test_disc pcw = pcw180_disc();
    fill(&pcw, rng, true);
    save_writes("pcw180-write-replace-remove",
                {write_op(0, 0, 2, 3000), write_op(0, 0, 0, 100), write_op(2, 0, 1, 17000), write_op(3, 3, 2, 0),
                 write_op(0, 1, 4, 0), write_op(3, 0, 0, 0)},
                extended_image(pcw, tracks_from(pcw, 12)), "ok");
    test_disc wide = pcw720_disc();
    fill(&wide, rng, false);
    save_writes("pcw720-until-full", {write_op(0, 2, 3, 12000), write_op(0, 2, 5, 6000), write_op(0, 3, 3, 1)},
                extended_image(wide, tracks_from(wide, 8)), "ok");
    test_disc stamped = pcw180_disc();
    add_date_stamps(&stamped, 0x31);
    fill(&stamped, rng, false);
    save_writes("stamps", {write_op(0, 0, 5, 40000), write_op(3, 0, 0, 0), write_op(2, 3, 2, 10)},
                cpcemu_image(stamped, tracks_from(stamped, 14)), "ok");
    test_disc entries = wide_entry_disc();
    fill(&entries, rng, false);
    save_writes("32k-entries", {write_op(0, 1, 4, 50000), write_op(0, 1, 3, 32768), write_op(3, 1, 4, 0)},
                extended_image(entries, tracks_from(entries, 16)), "ok");
    test_disc cpc = cpc_data_disc();
    fill(&cpc, rng, false);
    save_writes("cpc-data", {write_op(0, 0, 3, 5000), write_op(0, 0, 3, 5000)}, extended_image(cpc, tracks_from(cpc, 4)),
                "ok");
    test_disc damaged = tiny_disc();
    fill(&damaged, rng, false);
    directory_entry(&damaged, 0)[30] = 0x40;
    save_writes("damaged", {write_op(0, 0, 3, 10), write_op(3, 0, 0, 0)}, extended_image(damaged),
                "error: not written: the file system is damaged (0:PIC.MDA: block 64 is past the end of the disc (9 "
                "blocks))");
    save_writes("no-image", {write_op(0, 0, 3, 10)}, {}, "error: not a disk image (neither a CPCEMU nor an Extended "
                                                             "image, nor a raw dump of 184320 or 737280 bytes)");
}

// A seed of the loader's target: how the file comes (see fuzz_pixbuf.cpp),
// then the file.
void save_pieces(const std::string& name, int how, const bytes& file, const char* expect = nullptr) {
    bytes seed(file.size() + 1);
    seed[0] = static_cast<unsigned char>(how);
    std::copy(file.begin(), file.end(), seed.begin() + 1);
    save(name, seed, expect);
}

void pixbuf_seeds() {
    std::mt19937 rng(10);
    // All at once, and in pieces of 1 to 127 bytes.
    const int pieces[] = {0, 1, 7, 64, 127, 0};
    for (int i = 0; i < 6; ++i) {
        const int h = 1 + 7 * i, w = 1 + 5 * i;
        const bitmap bm = random_bitmap(rng, h, w);
        save_pieces("runs-" + std::to_string(i), pieces[i], mda_file(h, w, '0', encode_byte_runs(bm, &rng)), "ok");
        save_pieces("packets-" + std::to_string(i), pieces[5 - i], mda_file(h, w, '1', encode_row_packets(bm, &rng)),
                    "ok");
    }
    bytes past = mda_file(2, 1, '0', {0x81, 0x18});
    past.insert(past.end(), 300, 0xEE);
    save_pieces("bytes-past-the-picture", 1, past, "ok");
    save_pieces("asks-for-nothing", 0x80, mda_file(2, 1, '0', {0x81, 0x18}),
                "error: No picture asked for (a size of 0)");
    save_pieces("hostile-header", 0, mda_header(32767, 32767),
                "error: Picture too large: 262136 x 65534 pixels, more than the limit of 262144 pixels");
    save_pieces("no-rows", 2, mda_file(0, 3, '0', {}), "error: Cannot show a picture with no rows");
    save_pieces("cut-short", 3, mda_file(4, 2, '1', {0x00, 0x55, 0x03}), "error: Unexpected end of MDA file");
    save_pieces("short-header", 1, bytes(131, '.'), "error: Not a .MDA file");
    save_pieces("lower-magic", 0, mda_header(1, 1, '0', ".mdp"), "error: Not a .MDA file");
    save_pieces("empty", 0, {}, "error: Not a .MDA file");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_corpus mda|pbm|roundtrip|disk|diskwrite|pixbuf DIR\n");
        return 2;
    }
    dir = argv[2];
    const std::string kind = argv[1];
    if (kind == "mda")
        mda_seeds();
    else if (kind == "pbm")
        pbm_seeds();
    else if (kind == "roundtrip")
        roundtrip_seeds();
    else if (kind == "disk")
        disk_seeds();
    else if (kind == "diskwrite")
        disk_write_seeds();
    else if (kind == "pixbuf")
        pixbuf_seeds();
    else {
        std::fprintf(stderr, "make_corpus: unknown kind %s\n", argv[1]);
        return 2;
    }
    return 0;
}
