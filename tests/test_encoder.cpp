// tessly-encode: its options, the files it writes, the round trips through
// tessly, the size of what it writes, and its refusals as a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "map_writer.h"
#include "packets.h"

namespace {

// One row of the option table, filled by position, so the order of the fields matters. The flags
// are compared just for encode_run, and the file for encode_run or encode_usage_error; in a help
// or version row those values are not checked.
struct encode_scan_case {
    std::vector<std::string> args;
    int request;
    int byte_runs, doubled, inverted, squash, dither, threshold;
    const char* infile;  // null when none is named
    const char* message; // for encode_usage_error
};

// Runs scan_encode_arguments alone, without reading or writing a picture. An error row also pins
// how far the scan got: "a.pbm b.pbm" must still report a.pbm as the file, although the second
// name is what is refused.
TEST(EncoderArguments, OptionTable) {
    const int R = encode_run, H = encode_help, V = encode_version, E = encode_usage_error;
    const int FS = dither_floyd_steinberg, AT = dither_atkinson, OR = dither_ordered, TH = dither_threshold;
    const char* const conflict = encoder_squash_conflict;
    const encode_scan_case cases[] = {
        {{}, R, 0, 0, 0, 0, FS, 50, nullptr, ""},
        {{"-2", "-d", "-i"}, R, 1, 1, 1, 0, FS, 50, nullptr, ""},
        {{"-di"}, R, 0, 1, 1, 0, FS, 50, nullptr, ""},
        {{"-i2", "pic.pbm"}, R, 1, 0, 1, 0, FS, 50, "pic.pbm", ""},
        {{"pic.pbm", "-d"}, R, 0, 1, 0, 0, FS, 50, "pic.pbm", ""},
        {{"-"}, R, 0, 0, 0, 0, FS, 50, "-", ""},
        {{"--", "-d"}, R, 0, 0, 0, 0, FS, 50, "-d", ""},
        {{"-i", "--", "--help"}, R, 0, 0, 1, 0, FS, 50, "--help", ""},
        {{"-h"}, H, 0, 0, 0, 0, FS, 50, nullptr, ""},
        {{"-dh"}, H, 0, 1, 0, 0, FS, 50, nullptr, ""},
        {{"--help", "-x"}, H, 0, 0, 0, 0, FS, 50, nullptr, ""},
        {{"--version"}, V, 0, 0, 0, 0, FS, 50, nullptr, ""},
        {{"-x"}, E, 0, 0, 0, 0, FS, 50, nullptr, "unknown option -x"},
        {{"-dX"}, E, 0, 1, 0, 0, FS, 50, nullptr, "unknown option -X"},
        {{"-D"}, E, 0, 0, 0, 0, FS, 50, nullptr, "unknown option -D"},
        {{"--double"}, E, 0, 0, 0, 0, FS, 50, nullptr, "unknown option --double"},
        {{"a.pbm", "b.pbm"}, E, 0, 0, 0, 0, FS, 50, "a.pbm", "more than one file named: b.pbm"},
        {{"--", "a.pbm", "-i"}, E, 0, 0, 0, 0, FS, 50, "a.pbm", "more than one file named: -i"},
        // Squashing and dithering.
        {{"-s"}, R, 0, 0, 0, 1, FS, 50, nullptr, ""},
        {{"-is2", "photo.pgm"}, R, 1, 0, 1, 1, FS, 50, "photo.pgm", ""},
        {{"--squash", "--dither=atkinson"}, R, 0, 0, 0, 1, AT, 50, nullptr, ""},
        {{"--dither", "ordered", "-"}, R, 0, 0, 0, 0, OR, 50, "-", ""},
        {{"--dither=ordered", "--dither=floyd-steinberg"}, R, 0, 0, 0, 0, FS, 50, nullptr, ""},
        {{"--dither=threshold"}, R, 0, 0, 0, 0, TH, 50, nullptr, ""},
        {{"--threshold=40"}, R, 0, 0, 0, 0, TH, 40, nullptr, ""},
        {{"--threshold", "0", "--dither=threshold"}, R, 0, 0, 0, 0, TH, 0, nullptr, ""},
        {{"--threshold=100", "x.ppm"}, R, 0, 0, 0, 0, TH, 100, "x.ppm", ""},
        {{"--threshold=007"}, R, 0, 0, 0, 0, TH, 7, nullptr, ""},
        {{"--", "--squash"}, R, 0, 0, 0, 0, FS, 50, "--squash", ""},
        {{"-s", "-d"}, E, 0, 1, 0, 1, FS, 50, nullptr, conflict},
        {{"-ds"}, E, 0, 1, 0, 1, FS, 50, nullptr, conflict},
        {{"--squash", "x.pgm", "-d"}, E, 0, 1, 0, 1, FS, 50, "x.pgm", conflict},
        {{"--dither=blue"}, E, 0, 0, 0, 0, FS, 50, nullptr,
         "--dither takes floyd-steinberg, atkinson, ordered or threshold, not blue"},
        {{"--dither="}, E, 0, 0, 0, 0, FS, 50, nullptr,
         "--dither takes floyd-steinberg, atkinson, ordered or threshold, not "},
        {{"--dither"}, E, 0, 0, 0, 0, FS, 50, nullptr, "--dither takes floyd-steinberg, atkinson, ordered or threshold"},
        {{"--dither=Atkinson"}, E, 0, 0, 0, 0, FS, 50, nullptr,
         "--dither takes floyd-steinberg, atkinson, ordered or threshold, not Atkinson"},
        {{"--threshold=101"}, E, 0, 0, 0, 0, FS, 50, nullptr, "--threshold takes a whole number from 0 to 100, not 101"},
        {{"--threshold=-1"}, E, 0, 0, 0, 0, FS, 50, nullptr, "--threshold takes a whole number from 0 to 100, not -1"},
        {{"--threshold=4.5"}, E, 0, 0, 0, 0, FS, 50, nullptr, "--threshold takes a whole number from 0 to 100, not 4.5"},
        {{"--threshold=99999999999"}, E, 0, 0, 0, 0, FS, 50, nullptr,
         "--threshold takes a whole number from 0 to 100, not 99999999999"},
        {{"--threshold="}, E, 0, 0, 0, 0, FS, 50, nullptr, "--threshold takes a whole number from 0 to 100, not "},
        {{"--threshold"}, E, 0, 0, 0, 0, FS, 50, nullptr, "--threshold takes a whole number from 0 to 100"},
        {{"--threshold=40", "--dither=ordered"}, E, 0, 0, 0, 0, OR, 40, nullptr,
         "--threshold goes with --dither=threshold, not --dither=ordered"},
        {{"--squash=yes"}, E, 0, 0, 0, 0, FS, 50, nullptr, "option --squash takes no value"},
        {{"--help=me"}, E, 0, 0, 0, 0, FS, 50, nullptr, "option --help takes no value"},
        {{"--dith=ordered"}, E, 0, 0, 0, 0, FS, 50, nullptr, "unknown option --dith"},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv = argument_vector("tessly-encode", c.args);
        SCOPED_TRACE("arguments:" + shown(c.args));
        // The six values are the six flags compared below. No row expects a 9, so a flag that the
        // scan fails to set shows up instead of passing as its default.
        encode_flags f{9, 9, 9, 9, 9, 9};
        const char* infile = nullptr;
        // Starts empty because accepted rows expect "". The text is compared in full, so the
        // buffer has to hold the longest message in the table with its terminator.
        char message[128] = "";
        EXPECT_EQ(scan_encode_arguments(static_cast<int>(argv.size()), argv.data(), &f, &infile, message,
                                        sizeof message),
                  c.request);
        EXPECT_EQ(message, std::string(c.message));
        if (c.request == encode_run || c.request == encode_usage_error) {
            // A null pointer cannot be made into a string, so it is compared as "(none)". The
            // std::string on the left also makes this a comparison of text rather than of
            // addresses.
            EXPECT_EQ(infile == nullptr ? std::string("(none)") : infile, c.infile == nullptr ? "(none)" : c.infile);
        }
        // After a refusal or a request for help the flags may be half filled in, so they are held
        // to the table only when the encoder would go on to run.
        if (c.request == encode_run) {
            EXPECT_EQ(f.byte_runs, c.byte_runs);
            EXPECT_EQ(f.doubled, c.doubled);
            EXPECT_EQ(f.inverted, c.inverted);
            EXPECT_EQ(f.squash, c.squash);
            EXPECT_EQ(f.dither, c.dither);
            EXPECT_EQ(f.threshold, c.threshold);
        }
    }
}

TEST(EncoderArguments, LightFitBrightnessAndContrast) {
    // Each number through the one parser: the bounds, signs, and what is
    // not a number. --fit goes before -s and not with -d; --light=linear
    // is refused with the threshold, which compares the encoded grey.
    const char* const fit_conflict = encoder_fit_conflict;
    // The light, brightness, contrast and size count only in rows with an empty message; in a
    // refused row they are fillers. The default is light_linear, and --threshold=40 alone is
    // accepted in OptionTable, so the last row is refused because --light=linear was given, not
    // because of the default.
    const struct {
        std::vector<std::string> args;
        int light, brightness, contrast, fit_width, fit_height;
        const char* message; // "" when accepted
    } cases[] = {
        {{}, light_linear, 0, 0, 0, 0, ""},
        {{"--light=gamma"}, light_gamma, 0, 0, 0, 0, ""},
        {{"--light", "linear", "--dither=ordered"}, light_linear, 0, 0, 0, 0, ""},
        {{"--light=gamma", "--threshold=40"}, light_gamma, 0, 0, 0, 0, ""},
        {{"--brightness=-100", "--contrast=100"}, light_linear, -100, 100, 0, 0, ""},
        {{"--brightness", "7", "--contrast=-0"}, light_linear, 7, 0, 0, 0, ""},
        {{"--brightness=+5"}, light_linear, 0, 0, 0, 0, "--brightness takes a whole number from -100 to 100, not +5"},
        {{"--brightness=101"}, light_linear, 0, 0, 0, 0, "--brightness takes a whole number from -100 to 100, not 101"},
        {{"--contrast=-101"}, light_linear, 0, 0, 0, 0, "--contrast takes a whole number from -100 to 100, not -101"},
        {{"--contrast=--5"}, light_linear, 0, 0, 0, 0, "--contrast takes a whole number from -100 to 100, not --5"},
        {{"--contrast=-"}, light_linear, 0, 0, 0, 0, "--contrast takes a whole number from -100 to 100, not -"},
        {{"--contrast"}, light_linear, 0, 0, 0, 0, "--contrast takes a whole number from -100 to 100"},
        {{"--fit=720x512", "-s"}, light_linear, 0, 0, 720, 512, ""},
        {{"--fit", "1x1000000"}, light_linear, 0, 0, 1, 1000000, ""},
        {{"--fit=0x512"}, light_linear, 0, 0, 0, 0,
         "--fit takes a size WxH, as in 720x512, each from 1 to 1000000, not 0x512"},
        {{"--fit=720"}, light_linear, 0, 0, 0, 0,
         "--fit takes a size WxH, as in 720x512, each from 1 to 1000000, not 720"},
        {{"--fit=720x"}, light_linear, 0, 0, 0, 0,
         "--fit takes a size WxH, as in 720x512, each from 1 to 1000000, not 720x"},
        {{"--fit=720X512"}, light_linear, 0, 0, 0, 0,
         "--fit takes a size WxH, as in 720x512, each from 1 to 1000000, not 720X512"},
        {{"--fit=720x512x3"}, light_linear, 0, 0, 0, 0,
         "--fit takes a size WxH, as in 720x512, each from 1 to 1000000, not 720x512x3"},
        {{"--fit=-720x512"}, light_linear, 0, 0, 0, 0,
         "--fit takes a size WxH, as in 720x512, each from 1 to 1000000, not -720x512"},
        {{"--fit=1000001x1"}, light_linear, 0, 0, 0, 0,
         "--fit takes a size WxH, as in 720x512, each from 1 to 1000000, not 1000001x1"},
        {{"--fit=720x512", "-d"}, light_linear, 0, 0, 0, 0, fit_conflict},
        {{"--light=Linear"}, light_linear, 0, 0, 0, 0, "--light takes linear or gamma, not Linear"},
        {{"--light"}, light_linear, 0, 0, 0, 0, "--light takes linear or gamma"},
        {{"--light=linear", "--threshold=40"}, light_linear, 0, 0, 0, 0,
         "--light=linear goes with floyd-steinberg, atkinson or ordered: the threshold compares the encoded grey"},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv = argument_vector("tessly-encode", c.args);
        SCOPED_TRACE("arguments:" + shown(c.args));
        // Declared without values, unlike the nines in OptionTable. The first row, with no
        // arguments, therefore pins the defaults a user gets: linear light, no brightness or
        // contrast change, and a size of 0 x 0, which stands for no --fit.
        encode_flags f;
        const char* infile = nullptr;
        char message[160] = "";
        const int request =
            scan_encode_arguments(static_cast<int>(argv.size()), argv.data(), &f, &infile, message, sizeof message);
        EXPECT_EQ(message, std::string(c.message));
        // The table has no column for the request: an empty message means the arguments were
        // accepted, any other text means a usage error.
        EXPECT_EQ(request, c.message[0] == '\0' ? encode_run : encode_usage_error);
        if (request == encode_run) {
            EXPECT_EQ(f.light, c.light);
            EXPECT_EQ(f.brightness, c.brightness);
            EXPECT_EQ(f.contrast, c.contrast);
            EXPECT_EQ(f.fit_width, c.fit_width);
            EXPECT_EQ(f.fit_height, c.fit_height);
        }
    }
}

// Copies by range, so zero bytes in the string are kept. They must already be in it: a literal
// with zeros inside needs std::string's length argument, or it is cut at the first one before it
// gets here.
bytes as_bytes(const std::string& s) {
    return bytes(s.begin(), s.end());
}

TEST(EncoderOutput, HeaderBlockAndDimensions) {
    // 20 x 3 pixels: W = 3 bytes.
    const std::string pbm = "P1 20 3\n" + std::string(60, '0');
    for (int byte_runs = 0; byte_runs <= 1; ++byte_runs) {
        // The three values are byte_runs, doubled and inverted; the fields after them keep their
        // defaults. The picture is a PBM without -s or --fit, so it is not dithered and the
        // defaults play no part in the result.
        const conversion r = encode_bytes(as_bytes(pbm), {byte_runs, 0, 0});
        ASSERT_TRUE(r.ok) << r.error;
        // Asserted rather than expected, because the lines below index the output and would read
        // past its end if it were shorter than the 128-byte header and the 4 bytes of dimensions.
        ASSERT_GE(r.out.size(), 132u);
        std::string expected = std::string(".MDAMicroDesignPCW") + (byte_runs ? "v1.00" : "v1.30");
        // The signature and version take 23 bytes; the rest of the 128-byte header block must be
        // zeros.
        expected.resize(128, '\0');
        // Rows first, then bytes per row, two bytes each: 3 rows, and (20 + 7) / 8 = 3 bytes for
        // 20 pixels. The explicit length of 4 keeps the zero bytes in the string.
        expected += std::string("\x03\x00\x03\x00", 4);
        EXPECT_EQ(r.out.substr(0, 132), expected);
        // The signature is 18 characters long, so "v1." fills positions 18 to 20 and position 21
        // is the digit that differs between the two body encodings: 0 for byte runs, 3 for row
        // packets.
        EXPECT_EQ(r.out[21], byte_runs ? '0' : '3');
    }
    // Signed 16-bit, least significant byte first: 32767 rows of 1 byte.
    const conversion tall = encode_bytes(as_bytes("P4 1 32767\n" + std::string(32767, '\x80')), {0, 0, 0});
    ASSERT_TRUE(tall.ok) << tall.error;
    // 32767 is 0x7FFF, stored as FF 7F, and is the largest number of rows the signed field can
    // hold. A width of 1 pixel still takes a whole byte, hence 01 00.
    EXPECT_EQ(tall.out.substr(128, 4), std::string("\xFF\x7F\x01\x00", 4));
    // No rows: the header alone.
    const conversion empty = encode_bytes(as_bytes("P4 9 0\n"), {0, 0, 0});
    ASSERT_TRUE(empty.ok) << empty.error;
    EXPECT_EQ(empty.out.size(), 132u);
    // 0 rows, and 2 bytes per row because 9 pixels need a second byte. The width is stored even
    // though no row follows it.
    EXPECT_EQ(empty.out.substr(128), std::string("\x00\x00\x02\x00", 4));
}

// Encodes `pbm` with `ef`, converts the result with `cf`, and returns the
// PBM, or the failure's message.
std::string encode_then_convert(const bytes& pbm, encode_flags ef, convert_flags cf) {
    // A failure is returned as text instead of being asserted here, so that the caller's
    // comparison fails and shows the message. The prefix names the half that failed, and a PBM
    // never begins with it, so the two cannot be confused.
    const conversion encoded = encode_bytes(pbm, ef);
    if (!encoded.ok)
        return "encode: " + encoded.error;
    const conversion decoded = convert_bytes(as_bytes(encoded.out), cf);
    return decoded.ok ? decoded.out : "convert: " + decoded.error;
}

// 64-bit FNV-1a over the bytes, continuing from `h`.
std::uint64_t fnv1a(const std::string& s, std::uint64_t h = 14695981039346656037ull) {
    // The loop variable is unsigned so that a byte such as 0xFF is mixed in as 255; as a signed
    // char it would be extended to 64 bits and change the upper bits too. The multiplication is
    // meant to wrap modulo 2 to the 64th.
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

TEST(EncoderOutput, PbmInputGivesTheBytesItAlwaysGave) {
    // Every file written for these bitmaps, raw and plain, under every
    // combination of -2, -d and -i, hashed together. The figure is what
    // tessly-encode wrote before it read greyscale and colour maps; a PBM
    // must still give exactly those bytes.
    std::mt19937 rng(2027);
    // The same starting value as fnv1a's default, written out because the hash is carried on from
    // file to file through the whole test.
    std::uint64_t h = 14695981039346656037ull;
    for (int round = 0; round < 40; ++round) {
        // The hash depends on the pictures, and these on the sequence of draws from rng and on how
        // the library's distributions map them. An added, removed or reordered draw changes the
        // final figure even if the encoder writes the same bytes as before. Every fourth picture
        // is 125 to 300 bytes wide, enough for rows to pass the packet limits of 128 and 129.
        const int cols = round % 4 == 0 ? std::uniform_int_distribution<int>(1000, 2400)(rng)
                                        : std::uniform_int_distribution<int>(1, 120)(rng);
        const picture p = random_picture(rng, cols, std::uniform_int_distribution<int>(0, 12)(rng));
        // The bits of combo are, from the lowest, -2, -d, -i and plain rather than raw input. With
        // -d the picture is given with its rows doubled, and in every third round without the last
        // copy, so that an odd number of rows is covered as well.
        for (int combo = 0; combo < 16; ++combo) {
            const int twice = (combo >> 1) & 1;
            const conversion r =
                encode_bytes(pbm_file(twice ? doubled(p, round % 3 == 0) : p, combo & 8, &rng),
                             {combo & 1, twice, (combo >> 2) & 1});
            ASSERT_TRUE(r.ok) << r.error;
            // The separator marks where one file ends. Without it the files "ab" and "c" would
            // hash like "a" and "bc", and a byte that moved from one output to the next would go
            // unnoticed.
            h = fnv1a(r.out + '|', h);
        }
    }
    EXPECT_EQ(h, 0xeffd97d7d7442fc5ull);
}

TEST(EncoderRoundTrip, EveryPictureComesBackWidenedWithWhite) {
    // tessly-encode p.pbm | tessly gives p back; with -i on both sides too;
    // a picture with every row doubled, encoded with -d, comes back from
    // tessly -d. Raw and plain input, both bodies, odd widths.
    std::mt19937 rng(20261216);
    // The widths include many that are not a multiple of 8, and the heights include 0. Every fifth
    // round has rows of 138 to 263 bytes, longer than a single packet can cover.
    for (int round = 0; round < 150; ++round) {
        const int cols = round % 5 == 0 ? std::uniform_int_distribution<int>(1100, 2100)(rng)
                                        : std::uniform_int_distribution<int>(1, 90)(rng);
        const int rows = std::uniform_int_distribution<int>(0, 9)(rng);
        const picture p = random_picture(rng, cols, rows);
        // The expected side is built from the picture itself and does not pass through the
        // encoder. It stands for rows of whole bytes, which is why the result is the picture
        // widened with white and not the picture at its own width.
        const bitmap bm = to_bitmap(p);
        for (int combo = 0; combo < 16; ++combo) {
            const int byte_runs = combo & 1, twice = (combo >> 1) & 1, inverted = (combo >> 2) & 1;
            const bool plain = combo & 8;
            const bytes pbm = pbm_file(twice ? doubled(p) : p, plain, &rng);
            // The flags are given to both sides: -i when encoding is undone by -i when converting,
            // and rows dropped by -d are doubled again. That is why the reference below asks for
            // double height but not for inversion.
            const std::string out = encode_then_convert(pbm, {byte_runs, twice, inverted}, {0, twice, inverted});
            ASSERT_EQ(out, reference_pbm(bm, {0, twice, 0}))
                << "round " << round << ", " << cols << " x " << rows << ", combo " << combo;
        }
    }
}

TEST(EncoderRoundTrip, DoubledPictureWithAnOddLastRowKeepsIt) {
    std::mt19937 rng(3);
    // With the second argument true the last row is not repeated, so 5 rows become 9. Keeping the
    // first of each pair gives (9 + 1) / 2 = 5 rows; rounding down would lose the last. Converting
    // without -d then shows them once each.
    const picture p = random_picture(rng, 13, 5);
    // Rows 0 0 1 1 2 2 3 3 4: rows 0, 2, 4, 6 and 8 are kept.
    const std::string out = encode_then_convert(pbm_file(doubled(p, true), false), {0, 1, 0}, {0, 0, 0});
    EXPECT_EQ(out, reference_pbm(to_bitmap(p), {0, 0, 0}));
}

TEST(EncoderRoundTrip, TesslyOutputEncodesBackToTheSamePicture) {
    // tessly [-a] [-d] [-i] x.mda | tessly-encode [-d] [-i] holds x again,
    // for files of both encodings in every variation the writer makes.
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        const int h = std::uniform_int_distribution<int>(1, 8)(rng);
        // The wide files, up to 300 bytes a row, fall in rounds divisible by 4. These are even
        // rounds, so the wide files are written as row packets, where the length limits matter.
        const int w = std::uniform_int_distribution<int>(1, round % 4 == 0 ? 300 : 30)(rng);
        const bitmap bm = random_bitmap(rng, h, w);
        // The bodies come from the test's own writer, which is given rng to vary how it encodes
        // the same rows. The reader therefore meets files that tessly-encode itself would not
        // necessarily write.
        const bytes x = round % 2 ? mda_file(h, w, '0', encode_byte_runs(bm, &rng))
                                  : mda_file(h, w, '1', encode_row_packets(bm, &rng));
        // The picture as converted without options. Whatever the options in the middle of the
        // trip, the last conversion must give this again.
        const std::string original = reference_pbm(bm, {0, 0, 0});
        for (int combo = 0; combo < 16; ++combo) {
            // The lowest three bits are tessly's -a, -d and -i, and the fourth, used below, picks
            // the body that tessly-encode writes. With 16 combinations each set of tessly options
            // meets both bodies.
            const convert_flags cf{combo & 1, (combo >> 1) & 1, (combo >> 2) & 1};
            const conversion pbm = convert_bytes(x, cf);
            ASSERT_TRUE(pbm.ok) << pbm.error;
            // The encoder gets the same -d and -i as the conversion before it, which undoes them:
            // it keeps one row of each pair and turns the colours back. The last conversion then
            // runs with no options at all.
            const std::string out =
                encode_then_convert(as_bytes(pbm.out), {combo >> 3, cf.double_height, cf.invert_colours}, {});
            ASSERT_EQ(out, original) << "round " << round << ", combo " << combo;
        }
    }
}

// The fewest packet bytes for t, by trying every way to cut it into
// literals (1 to 129 bytes) and runs (2 to 128 equal bytes).
int brute_force_packets(const bytes& t) {
    // best[i] is the fewest bytes for the part of t from i to the end. The starting value stands
    // for not yet known; it is larger than any real size, yet adding a packet's cost to it still
    // fits an int.
    std::vector<int> best(t.size() + 1, 1 << 30);
    // Nothing is left to encode after the last byte, so that costs nothing. Going backwards from
    // here means best[i + n] is final whenever it is read.
    best[t.size()] = 0;
    for (int i = static_cast<int>(t.size()) - 1; i >= 0; --i) {
        for (int n = 1; n <= 129 && i + n <= static_cast<int>(t.size()); ++n) {
            // A literal costs a header and its n bytes, and is allowed up to 129 where a run stops
            // at 128. For two equal bytes the literal costs 3 and the run below 2, so the run
            // wins.
            best[i] = std::min(best[i], 1 + n + best[i + n]);
            const bool equal = std::all_of(t.begin() + i, t.begin() + i + n, [&](unsigned char c) { return c == t[i]; });
            if (n >= 2 && n <= 128 && equal)
                best[i] = std::min(best[i], 2 + best[i + n]);
        }
    }
    // The cost leaves out the kind byte at the start of a row record, just as plan_packets does;
    // the test adds it separately.
    return best[0];
}

TEST(EncoderSize, PacketPlansAreTheSmallestPossibleAndGiveTheRowBack) {
    std::mt19937 rng(5);
    packet_plan plan; // one plan for every row, long and short in turn
    for (int round = 0; round < 3000; ++round) {
        // Few distinct bytes, so runs and near-runs are common; some rows
        // long enough that the 128 and 129 limits matter.
        const int n = round % 10 == 0 ? std::uniform_int_distribution<int>(120, 400)(rng)
                                      : std::uniform_int_distribution<int>(1, 14)(rng);
        // The bytes are drawn from 0 to kinds, so a row has at most two to four different values.
        // Neighbouring stretches can draw the same value and join into a longer run.
        const int kinds = std::uniform_int_distribution<int>(1, 3)(rng);
        bytes t(static_cast<std::size_t>(n));
        // The loop has no step of its own: the inner loop moves i on, and since k starts at 1 or
        // more, each pass fills at least one byte. In the long rows a stretch can reach 140, past
        // the longest run packet, and the last one is cut off at n.
        for (int i = 0; i < n;) {
            const unsigned char b = static_cast<unsigned char>(std::uniform_int_distribution<int>(0, kinds)(rng));
            for (int k = std::uniform_int_distribution<int>(1, round % 10 == 0 ? 140 : 4)(rng); k > 0 && i < n; --k)
                t[static_cast<std::size_t>(i++)] = b;
        }
        // plan_packets returns the size and leaves its choices in plan, from which append_packets
        // writes below. The two calls must therefore see the same t and n, with no other row
        // planned in between.
        const int size = plan_packets(t.data(), n, &plan);
        // Just the size is compared, because several ways of cutting a row can tie for the
        // smallest. Which of them is chosen is left open; the lines below check that it is as long
        // as promised and decodes to the row.
        ASSERT_EQ(size, brute_force_packets(t)) << "round " << round;
        // The packets are that many bytes and, as a row record, give t.
        bytes record{1};
        append_packets(t.data(), n, &plan, &record);
        // The record was started with its kind byte, 1, before the packets were appended, hence
        // one byte more than the planned size.
        ASSERT_EQ(record.size(), static_cast<std::size_t>(size) + 1) << "round " << round;
        // A file of one row, n bytes wide, with this record as its whole body. Decoding it with
        // tessly's own reader checks the packets apart from the code that planned them.
        const conversion back = convert_bytes(mda_file(1, n, '1', record), {0, 0, 0});
        ASSERT_TRUE(back.ok) << back.error;
        ASSERT_EQ(back.out, reference_pbm(bitmap{1, n, t}, {0, 0, 0})) << "round " << round;
    }
}

// A picture from rows of MDA bytes as tessly reads them (a set bit white).
bytes pbm_of_rows(int w, const std::vector<bytes>& rows) {
    // The width is a whole number of bytes, so no padding bits arise and the encoder sees exactly
    // the bytes given. They are complemented below because a set bit is black in a PBM and white
    // in an MDA file.
    std::string s = "P4 " + std::to_string(8 * w) + " " + std::to_string(rows.size()) + "\n";
    for (const bytes& r : rows)
        for (unsigned char b : r)
            s.push_back(static_cast<char>(~b));
    return as_bytes(s);
}

bytes seq(std::initializer_list<int> values) {
    bytes b;
    for (int v : values)
        b.push_back(static_cast<unsigned char>(v));
    return b;
}

// The test writer's plain greedy body for a bitmap. Unlike tessly-encode,
// it starts from the zeroed line buffer, so a first row of zeros costs it
// one byte (a repeat) where tessly-encode writes a fill of two.
std::size_t greedy_size(const bitmap& bm, int byte_runs) {
    // Byte runs are not coded against a preceding row, so the blank line buffer makes no
    // difference and the size is taken as it is.
    if (byte_runs)
        return encode_byte_runs(bm).size();
    // Looks at the first bm.w bytes, which are row 0. The test of bm.h comes first so that a
    // bitmap without rows is never read. When the row is all zeros, one byte is added to make the
    // comparison with tessly-encode fair.
    const bool zero_first_row = bm.h > 0 && std::all_of(bm.data.begin(), bm.data.begin() + bm.w,
                                                        [](unsigned char c) { return c == 0; });
    return encode_row_packets(bm).size() + (zero_first_row ? 1 : 0);
}

TEST(EncoderSize, BodiesMatchTheOptimumWorkedOutByHand) {
    // The values 1 to 129 are all different, so no run can shorten them, and they fill one literal
    // of the greatest length exactly. One byte more would need another header.
    bytes distinct129;
    for (int i = 0; i < 129; ++i)
        distinct129.push_back(static_cast<unsigned char>(i + 1));
    bytes wide = distinct129;
    wide.insert(wide.end(), 71, 0x55);
    // The sizes count the body without the 132 bytes before it. For 1 2 3 3 4 5 one literal costs
    // kind, header and 6 bytes, 8 in all; split around the pair it is 1 + 3 + 2 + 3 = 9. For the
    // changed byte, the XOR with the row above is seven zeros and a 1: kind, a run of 2 bytes and
    // a literal of 2, 5 in all.
    struct {
        const char* name;
        int byte_runs;
        int w;
        std::vector<bytes> rows;
        std::size_t body; // the smallest body, worked out by hand
    } cases[] = {
        {"a literal row: kind, header, 4 bytes", 0, 4, {seq({1, 2, 3, 4})}, 6},
        {"a uniform row is a fill", 0, 300, {bytes(300, 0x5A)}, 2},
        {"a repeated row is one byte", 0, 4, {seq({1, 2, 3, 4}), seq({1, 2, 3, 4})}, 6 + 1},
        {"a run of two inside a literal is cheaper kept in it (greedy: 9)", 0, 6, {seq({1, 2, 3, 3, 4, 5})}, 8},
        {"129 distinct bytes and a run of 71: the longest literal, then a run", 0, 200, {wide}, 1 + 130 + 2},
        {"one byte changed: an XOR record, a run of 7 zeros and a literal",
         0, 8, {seq({1, 2, 3, 4, 5, 6, 7, 8}), seq({1, 2, 3, 4, 5, 6, 7, 9})}, 10 + 5},
        {"a first row of zeros is a fill, not a repeat of the blank line buffer", 0, 3, {bytes(3, 0x00)}, 2},
        {"byte runs: 300 white bytes are runs of 256 and 44", 1, 300, {bytes(300, 0xFF)}, 4},
        {"byte runs: 256 white bytes are one run, FF 00", 1, 256, {bytes(256, 0xFF)}, 2},
        {"byte runs: a run crosses the row end; lone 00 and FF are runs of one",
         1, 3, {seq({0x12, 0x00, 0x00}), seq({0x00, 0xFF, 0x34})}, 1 + 2 + 2 + 1},
        {"byte runs: other bytes are themselves", 1, 4, {seq({1, 2, 3, 4})}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const conversion r = encode_bytes(pbm_of_rows(c.w, c.rows), {c.byte_runs, 0, 0});
        ASSERT_TRUE(r.ok) << r.error;
        // 132 is the 128-byte header block and the two 16-bit dimensions; what remains is the
        // body.
        EXPECT_EQ(r.out.size() - 132, c.body);
        // And the body holds the rows.
        bitmap bm;
        // The same rows as a bitmap, not complemented this time, since a bitmap already holds MDA
        // bytes. Reference and input thus start from one table row but reach the comparison by
        // different ways.
        bm.h = static_cast<int>(c.rows.size());
        bm.w = c.w;
        for (const bytes& row : c.rows)
            bm.data.insert(bm.data.end(), row.begin(), row.end());
        const conversion back = convert_bytes(as_bytes(r.out), {0, 0, 0});
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.out, reference_pbm(bm, {0, 0, 0}));
        // Never larger than the test writer's plain greedy encoding.
        EXPECT_LE(c.body, greedy_size(bm, c.byte_runs));
    }
}

TEST(EncoderSize, NeverLargerThanAGreedyEncodingOnRealisticPictures) {
    std::mt19937 rng(8);
    for (int round = 0; round < 40; ++round) {
        const bitmap bm = random_bitmap(rng, 12, std::uniform_int_distribution<int>(1, 200)(rng));
        picture p;
        p.cols = 8 * bm.w;
        p.rows = bm.h;
        // Turns the bitmap's bits into pixels, leftmost from the highest bit: x = 0 shifts by 7
        // and x = 7 by 0. The negation is needed because a set bit is white here while a picture's
        // pixel of 1 is black.
        for (int y = 0; y < bm.h; ++y)
            for (int x = 0; x < p.cols; ++x)
                p.pixels.push_back(static_cast<unsigned char>(!((bm.at(y, x / 8) >> (7 - x % 8)) & 1)));
        for (int byte_runs = 0; byte_runs <= 1; ++byte_runs) {
            const conversion r = encode_bytes(pbm_file(p, false), {byte_runs, 0, 0});
            ASSERT_TRUE(r.ok) << r.error;
            // An upper bound, not an exact size: the encoder may do better than greedy, but a
            // picture for which it does worse fails here and names its round.
            EXPECT_LE(r.out.size() - 132, greedy_size(bm, byte_runs)) << "round " << round;
        }
    }
}

// Greyscale and colour input.

// The picture in the MDA file `mda` as rows of '0' (white) and '1' (black),
// `cols` pixels each; or the failure's message.
std::vector<std::string> pixel_rows(const conversion& mda, int cols) {
    // The message becomes the single row of the result. A caller that compares rows then fails and
    // shows it, and one that takes the first row still finds one.
    if (!mda.ok)
        return {"encode: " + mda.error};
    const conversion pbm = convert_bytes(as_bytes(mda.out), {0, 0, 0});
    if (!pbm.ok)
        return {"convert: " + pbm.error};
    // "P4\n<width> <height>\n" and the rows.
    const std::size_t header_end = pbm.out.find('\n', 3) + 1;
    // The width starts right after "P4\n", and stoi stops at the space behind it. It is the width
    // of the MDA file, a multiple of 8, and can be more than the picture's own.
    const int width = std::stoi(pbm.out.substr(3));
    const std::size_t w = static_cast<std::size_t>(width / 8);
    std::vector<std::string> rows;
    // Advances one row of w bytes at a time and stops when less than a full row is left. w is at
    // least 1, since the encoder refuses a picture 0 pixels wide.
    for (std::size_t at = header_end; at + w <= pbm.out.size(); at += w) {
        std::string row;
        // Reads just the first cols pixels and so leaves out the white that pads the row to a
        // whole byte. cols must not be larger than the width of the file.
        for (int x = 0; x < cols; ++x)
            row.push_back((static_cast<unsigned char>(pbm.out[at + static_cast<std::size_t>(x / 8)]) >> (7 - x % 8)) & 1
                              ? '1'
                              : '0');
        rows.push_back(row);
    }
    return rows;
}

// Sets the method together with the percentage, since a threshold has no effect under the other
// methods. The range is not checked here, which lets a test pass 101 to see it refused.
encode_flags with_threshold(int percent, int squash = 0, int doubled = 0, int inverted = 0) {
    encode_flags f;
    f.squash = squash;
    f.doubled = doubled;
    f.inverted = inverted;
    f.dither = dither_threshold;
    f.threshold = percent;
    return f;
}

TEST(EncoderGrey, SquashAveragesRowPairsAndDoubledKeepsTheFirst) {
    using rows = std::vector<std::string>;
    // The input is a whole plain or raw image. The rows expected are those after -s or -d, '1' for
    // black, as wide as the picture. In the PBM with -s the first column is black over white,
    // exactly 50 %: white at 50, black at 51.
    struct {
        const char* name;
        std::string input;
        encode_flags flags;
        rows expected;
    } cases[] = {
        // Rows (0 4 2) and (4 4 2) of maxval 4 make 50 %, 100 %, 50 %: not
        // below 50 %, below 51 %. The odd last row stands alone.
        {"-s at 50 %", "P2 3 3 4\n0 4 2\n4 4 2\n0 0 4\n", with_threshold(50, 1), {"000", "110"}},
        {"-s at 51 %", "P2 3 3 4\n0 4 2\n4 4 2\n0 0 4\n", with_threshold(51, 1), {"101", "110"}},
        {"-d keeps rows 0 and 2", "P2 2 3 1\n0 1\n1 0\n1 1\n", with_threshold(50, 0, 1), {"10", "00"}},
        {"-i sets the bits of black", "P2 2 1 1\n0 1\n", with_threshold(50, 0, 0, 1), {"10"}},
        {"a PBM with -s is grey", "P1 3 2\n1 0 1\n0 0 1\n", with_threshold(50, 1), {"001"}},
        {"a PBM with -s, at 51 %", "P1 3 2\n1 0 1\n0 0 1\n", with_threshold(51, 1), {"101"}},
        {"a PBM without -s is not dithered", "P1 3 2\n1 0 1\n0 0 1\n", with_threshold(0), {"101", "001"}},
        {"threshold 0: only pure black is black", "P2 3 1 9\n0 1 9\n", with_threshold(0), {"100"}},
        {"threshold 100: all but white is black", "P2 2 1 9\n8 9\n", with_threshold(100), {"10"}},
        {"PAM BLACKANDWHITE: 0 is black", "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n"
                                          "\x01\x01\x01",
         encode_flags{}, {"000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The width is taken from the first expected row, so each case needs at least one row, and
        // all its rows must be equally long.
        const int cols = static_cast<int>(c.expected[0].size());
        const conversion r = encode_bytes(as_bytes(c.input), c.flags);
        rows got = pixel_rows(r, cols);
        // pixel_rows converts without -i, so a file written with -i comes back with its colours
        // exchanged. Swapping them here lets the table state the colours of the picture itself.
        if (c.flags.inverted) // tessly -i shows what was written with -i
            for (std::string& row : got)
                for (char& p : row)
                    p = p == '0' ? '1' : '0';
        EXPECT_EQ(got, c.expected);
    }
}

// A random grey picture, `cols` x `rows`, samples 0 to 255: slanted
// ramps with some noise and some pure black and white.
std::vector<int> random_grey(std::mt19937& rng, int cols, int rows) {
    std::vector<int> v(static_cast<std::size_t>(cols) * rows);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const int x = static_cast<int>(i % cols), y = static_cast<int>(i / cols);
        // One pixel in ten is pure black, one pure white, one any grey, and the other seven lie on
        // a ramp that rises along the row and is shifted by 31 from row to row. The remainder
        // keeps the ramp within 0 to 255.
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        v[i] = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? std::uniform_int_distribution<int>(0, 255)(rng)
                                                           : (x * 255 / cols + y * 31) % 256;
    }
    return v;
}

// The picture as PGM, PPM or PAM of the given form; `scale` multiplies
// every sample (257 makes 16-bit samples of the same grey).
std::string grey_file(const std::vector<int>& v, int cols, int rows, const std::string& form, int scale = 1) {
    // form is "P5", "P6" or the tuple type of a PAM. It decides the number of samples per pixel: 1
    // for plain grey, 2 with alpha, 3 for colour, 4 for colour with alpha.
    sample_picture p;
    p.cols = cols;
    p.rows = rows;
    p.depth = form == "P6" ? 3 : form == "GRAYSCALE_ALPHA" ? 2 : form == "RGB_ALPHA" ? 4 : 1;
    // The maxval grows with the samples, so the grey stays the same fraction: with a scale of 257,
    // g x 257 of 65535 is exactly g of 255, with nothing lost to rounding.
    p.maxval = 255 * scale;
    for (int g : v) {
        // In the colour forms the grey is written three times, as equal red, green and blue.
        p.samples.insert(p.samples.end(), p.depth >= 3 ? 3 : 1, g * scale);
        if (p.depth == 2 || p.depth == 4)
            p.samples.push_back(p.maxval); // opaque
    }
    const bool pam = form != "P5" && form != "P6";
    // For P5 and P6 the second character gives the format number, 5 or 6. The other forms go out
    // as format 7 with their name as the tuple type.
    return as_string(map_file(p, pam ? 7 : form[1] - '0', pam ? form.c_str() : nullptr));
}

TEST(EncoderGrey, EveryFormAndSampleSizeOfOneGreyGivesTheSameFile) {
    // The same grey as 8-bit and 16-bit PGM, PPM with R = G = B, and PAM
    // with opaque alpha: one MDA file, whatever the method and -s.
    std::mt19937 rng(17);
    // The width is no multiple of 8 and the height is odd, so the padding of the last byte and,
    // with -s, a last row without a partner are covered too.
    const int cols = 43, rows = 21;
    const std::vector<int> v = random_grey(rng, cols, rows);
    for (int method : {dither_floyd_steinberg, dither_atkinson, dither_ordered, dither_threshold}) {
        for (int squash = 0; squash <= 1; ++squash) {
            encode_flags f;
            f.dither = method;
            f.squash = squash;
            f.threshold = 37;
            SCOPED_TRACE("method " + std::to_string(method) + ", squash " + std::to_string(squash));
            // The 8-bit PGM is the standard that the other forms are held to. The loop compares it
            // with itself once as well, which costs little and keeps the list of forms simple.
            const conversion first = encode_bytes(as_bytes(grey_file(v, cols, rows, "P5")), f);
            ASSERT_TRUE(first.ok) << first.error;
            for (const char* form : {"P5", "P6", "GRAYSCALE", "GRAYSCALE_ALPHA", "RGB_ALPHA"})
                for (int scale : {1, 257}) {
                    const conversion other = encode_bytes(as_bytes(grey_file(v, cols, rows, form, scale)), f);
                    ASSERT_TRUE(other.ok) << other.error;
                    // Compared inside EXPECT_TRUE so that a difference reports the form and scale
                    // rather than printing two binary files.
                    EXPECT_TRUE(other.out == first.out) << form << ", scale " << scale;
                }
        }
    }
}

// RGBA pixels as a canvas holds them.
bytes random_rgba(std::mt19937& rng, int cols, int rows, bool all_transparent) {
    bytes px(static_cast<std::size_t>(cols) * rows * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        for (int k = 0; k < 3; ++k)
            px[i + k] = static_cast<unsigned char>(std::uniform_int_distribution<int>(0, 255)(rng));
        const int a = std::uniform_int_distribution<int>(0, 3)(rng);
        // A quarter of the pixels are fully transparent, a quarter opaque, and the rest have any
        // alpha. When all are to be transparent the colours stay random, so a colour that leaks
        // through the alpha can be seen.
        px[i + 3] = all_transparent ? 0 : a == 0 ? 0 : a == 1 ? 255 : static_cast<unsigned char>(rng() & 0xFF);
    }
    return px;
}

conversion encode_rgba(const bytes& px, int cols, int rows, encode_flags f) {
    pm_bytes_result r;
    conversion c;
    // A return value of 0 means success. The result is copied into a conversion so that pixel_rows
    // and the comparisons work on it as on the output of encode_bytes.
    c.ok = encode_rgba_bytes(px.data(), cols, rows, f, &r) == 0;
    c.out.assign(r.output.begin(), r.output.end());
    c.error = r.message;
    return c;
}

TEST(EncoderGrey, TransparentPixelsAreWhite) {
    // Any colour, fully transparent, is white in every method; opaque
    // pixels are their colour, so a picture of both is its PPM with the
    // transparent pixels white.
    std::mt19937 rng(23);
    const int cols = 30, rows = 12;
    for (int method : {dither_floyd_steinberg, dither_atkinson, dither_ordered, dither_threshold}) {
        encode_flags f;
        f.dither = method;
        SCOPED_TRACE("method " + std::to_string(method));
        // No -s or --fit is set, so the file has as many rows as the picture, and all of them must
        // be white. One dot made by stray error would already show.
        const std::vector<std::string> white(rows, std::string(cols, '0'));
        EXPECT_EQ(pixel_rows(encode_rgba(random_rgba(rng, cols, rows, true), cols, rows, f), cols), white);
        bytes px = random_rgba(rng, cols, rows, false);
        std::string ppm = "P6 " + std::to_string(cols) + " " + std::to_string(rows) + " 255\n";
        for (std::size_t i = 0; i < px.size(); i += 4) {
            // Partial alpha is raised to opaque, because blending has no counterpart in a PPM.
            // What remains is either invisible, written as white below, or exactly its own colour.
            if (px[i + 3] != 0)
                px[i + 3] = 255;
            for (int k = 0; k < 3; ++k)
                ppm.push_back(static_cast<char>(px[i + 3] == 0 ? 255 : px[i + k]));
        }
        const conversion from_rgba = encode_rgba(px, cols, rows, f);
        ASSERT_TRUE(from_rgba.ok) << from_rgba.error;
        // The whole files are compared. In the error diffusion methods a transparent pixel that
        // passed error on would change its neighbours, and the PPM, where that pixel is pure
        // white, would come out different.
        EXPECT_TRUE(from_rgba.out == encode_bytes(as_bytes(ppm), f).out);
    }
}

TEST(EncoderGrey, TheRgbaEntryEncodesThePamItsPixelsMake) {
    std::mt19937 rng(29);
    const int cols = 21, rows = 9;
    const bytes px = random_rgba(rng, cols, rows, false);
    std::string pam = "P7\nWIDTH 21\nHEIGHT 9\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    pam.append(px.begin(), px.end());
    // The lowest three bits choose the body, -i and -s, and the fourth turns on --fit. The derived
    // settings stay within their ranges: threshold 10 to 85, brightness -50 to 55, contrast 40
    // down to -95. doubled is left at its default because -d is refused together with -s and with
    // --fit.
    for (int combo = 0; combo < 16; ++combo) {
        encode_flags f;
        f.byte_runs = combo & 1;
        f.inverted = (combo >> 1) & 1;
        f.squash = (combo >> 2) & 1;
        f.dither = combo % 4;
        f.threshold = 10 + combo * 5;
        // The method comes first because the light model depends on it: gamma is tried in some
        // combinations of the three other methods, while the threshold keeps the default.
        f.light = f.dither != dither_threshold && combo % 3 == 0 ? light_gamma : light_linear;
        f.brightness = combo * 7 - 50;
        f.contrast = 40 - combo * 9;
        // A box of 16 x 16 reduces the 21 x 9 picture: 16 pixels wide and 9 x 16 / 21 = 6.9, so 7
        // rows.
        f.fit_width = combo >= 8 ? 16 : 0;
        f.fit_height = combo >= 8 ? 16 : 0;
        const conversion r = encode_rgba(px, cols, rows, f);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.out == encode_bytes(as_bytes(pam), f).out) << "combo " << combo;
    }
    // The flags are given by position: byte_runs, doubled, inverted, squash, dither, threshold,
    // light, brightness, contrast, fit_width, fit_height. A field inserted in the middle would
    // shift these lists, and the 50 is there to hold the threshold at a valid value while a later
    // field is tested.
    const struct {
        int cols, rows;
        encode_flags flags;
        const char* message;
    } refusals[] = {
        {-1, 2, {}, "Invalid picture dimensions (-1 x 2)\n"},
        {0, 2, {}, "Cannot store a picture 0 pixels wide in an MDA file\n"},
        {262137, 0, {}, "Picture too large for an MDA file: 262137 x 0 pixels (at most 262136 pixels wide and 32767 "
                        "rows high)\n"},
        {1, 1, {0, 1, 0, 1}, "-s and -d do not go together: -s halves a picture of square pixels, -d one with every "
                             "row twice\n"},
        {1, 1, {0, 0, 0, 0, 4}, "Unknown dithering method 4\n"},
        {1, 1, with_threshold(101), "The threshold must be 0 to 100, not 101\n"},
        {1, 1, {0, 0, 0, 0, 0, 50, 2}, "Unknown light model 2\n"},
        {1, 1, {0, 0, 0, 0, 0, 50, 0, -101}, "The brightness must be -100 to 100, not -101\n"},
        {1, 1, {0, 0, 0, 0, 0, 50, 0, 0, 101}, "The contrast must be -100 to 100, not 101\n"},
        {1, 1, {0, 0, 0, 0, 0, 50, 0, 0, 0, 8, 0}, "Invalid size to fit (8 x 0)\n"},
        {1, 1, {0, 0, 0, 0, 0, 50, 0, 0, 0, -8, -8}, "Invalid size to fit (-8 x -8)\n"},
        {1, 1, {0, 1, 0, 0, 0, 50, 0, 0, 0, 8, 8}, "--fit and -d do not go together: --fit scales a picture of square "
                                                   "pixels, -d is for one with every row twice\n"},
    };
    for (const auto& c : refusals) {
        // Four bytes are one RGBA pixel, enough for the 1 x 1 cases. The other sizes in the table
        // have no pixels at all, so nothing is read beyond it.
        const bytes none(4);
        const conversion r = encode_rgba(none, c.cols, c.rows, c.flags);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.out, "");
        // The message from this entry ends in a newline and has no program name in front. It is
        // also the check that repeats for this caller what the option scan refuses on the command
        // line, such as -s with -d.
        EXPECT_EQ(r.error, c.message);
    }
}

// Linear light, brightness and contrast, and --fit.

encode_flags method_flags(int method, int light, int squash = 0) {
    encode_flags f;
    f.dither = method;
    f.light = light;
    f.squash = squash;
    return f;
}

// An 8-bit PGM of `cols` x `rows` from the samples row by row.
bytes pgm8(int cols, int rows, const std::vector<int>& v) {
    // The samples follow the header as raw bytes, so they must lie within 0 to 255, and v must
    // hold cols x rows of them; neither is checked here.
    std::string s = "P5 " + std::to_string(cols) + " " + std::to_string(rows) + " 255\n";
    for (int g : v)
        s.push_back(static_cast<char>(g));
    return as_bytes(s);
}

// `rows` copies of one row.
std::vector<int> repeated(const std::vector<int>& row, int rows) {
    std::vector<int> v;
    for (int y = 0; y < rows; ++y)
        v.insert(v.end(), row.begin(), row.end());
    return v;
}

TEST(EncoderLight, ErrorDiffusionGivesItsExactPixelsInBothLightModels) {
    // Three rows of eight pixels, worked out apart from the encoder with
    // the sRGB function in floating point: grey 188 is half the light
    // (0.503), so Floyd-Steinberg makes a checkerboard of it in linear
    // light, where the stored grey (0.737) gave a few dots; grey 128 (0.216
    // of the light) was the checkerboard before and is mostly black now.
    using rows = std::vector<std::string>;
    const std::vector<int> ramp{64, 96, 128, 160, 192, 224, 240, 250};
    // Traced for grey 188 in linear light: 0.503 is white and owes 0.497, of which 7/16 lowers the
    // next pixel to 0.285, black; its error lifts the third to 0.628, white again. In the stored
    // grey the first row sinks from 0.737 towards 0.532 without going below one half, so it has no
    // dot.
    const struct {
        const char* name;
        std::vector<int> row;
        int method, light;
        rows expected;
    } cases[] = {
        {"grey 188, floyd-steinberg", std::vector<int>(8, 188), dither_floyd_steinberg, light_linear,
         {"01010101", "10101010", "01010101"}},
        {"grey 188, floyd-steinberg, gamma", std::vector<int>(8, 188), dither_floyd_steinberg, light_gamma,
         {"00000000", "10101010", "00000100"}},
        {"grey 128, floyd-steinberg", std::vector<int>(8, 128), dither_floyd_steinberg, light_linear,
         {"11111111", "11010101", "11111111"}},
        {"grey 128, floyd-steinberg, gamma", std::vector<int>(8, 128), dither_floyd_steinberg, light_gamma,
         {"01010101", "10101010", "01010101"}},
        {"a ramp, floyd-steinberg", ramp, dither_floyd_steinberg, light_linear, {"11110000", "11010100", "11110000"}},
        {"a ramp, floyd-steinberg, gamma", ramp, dither_floyd_steinberg, light_gamma,
         {"11000000", "10101000", "11010000"}},
        {"grey 188, atkinson", std::vector<int>(8, 188), dither_atkinson, light_linear,
         {"01100110", "10011001", "10011001"}},
        {"grey 188, atkinson, gamma", std::vector<int>(8, 188), dither_atkinson, light_gamma,
         {"00000000", "00010000", "01000100"}},
        {"grey 128, atkinson", std::vector<int>(8, 128), dither_atkinson, light_linear,
         {"11111111", "11111111", "11101101"}},
        {"a ramp, atkinson", ramp, dither_atkinson, light_linear, {"11110000", "11110000", "11101000"}},
        {"a ramp, atkinson, gamma", ramp, dither_atkinson, light_gamma, {"11000000", "11010000", "10100000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight pixels are exactly one byte, so the rows compared contain no padding.
        EXPECT_EQ(pixel_rows(encode_bytes(pgm8(8, 3, repeated(c.row, 3)), method_flags(c.method, c.light)), 8),
                  c.expected);
    }
}

TEST(EncoderLight, OrderedDitheringKeepsTheExactShareOfLight) {
    // An 8 x 8 tile of one colour has exactly as many black pixels as the
    // Bayer values b with light < (b + 1/2) / 64: the light of the sample
    // by the sRGB function, colour by the Rec. 709 weights, alpha over
    // white in light; with --light=gamma the stored grey
    // (0.299 R' + 0.587 G' + 0.114 B', over white) as before.
    const struct {
        // Traced for grey 128 at half, in linear light: 0.216 x 0.502 + 0.498 over white is 0.606,
        // or 38.8 of 64, so b = 39 to 63 are black, 25 pixels. In the stored grey it is 0.75, or
        // 48 of 64, which leaves b = 48 to 63, 16 pixels. Black at a quarter gives 16 in both,
        // since black and white are 0 and 1 in either model.
        const char* name;
        std::vector<int> pixel; // grey, grey and alpha, RGB or RGBA, 8 bits
        int linear_black, gamma_black;
    } cases[] = {
        {"grey 64", {64}, 61, 48},          {"grey 128", {128}, 50, 32},          {"grey 188", {188}, 32, 17},
        {"grey 230", {230}, 13, 6},         {"red", {255, 0, 0}, 50, 45},         {"green", {0, 255, 0}, 18, 26},
        {"blue", {0, 0, 255}, 59, 57},      {"orange", {255, 128, 0}, 41, 26},    {"black", {0}, 64, 64},
        {"white", {255, 255, 255}, 0, 0},   {"grey 128 at half", {128, 128}, 25, 16},
        {"black at a quarter", {0, 0, 0, 64}, 16, 16}, {"any colour, transparent", {9, 200, 30, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sample_picture p;
        p.cols = 8;
        p.rows = 8;
        // The number of values in the table row decides the kind of picture: one for grey, two for
        // grey with alpha, three for RGB and four for RGBA.
        p.depth = static_cast<int>(c.pixel.size());
        p.maxval = 255;
        // The 64 pixels are one whole tile, so each threshold of the pattern is used exactly once
        // and the count does not depend on where it lies.
        for (int i = 0; i < 64; ++i)
            p.samples.insert(p.samples.end(), c.pixel.begin(), c.pixel.end());
        const bytes pam = map_file(p, 7);
        for (const int light : {light_linear, light_gamma}) {
            const std::vector<std::string> rows = pixel_rows(encode_bytes(pam, method_flags(dither_ordered, light)), 8);
            int black = 0;
            for (const std::string& row : rows)
                black += static_cast<int>(std::count(row.begin(), row.end(), '1'));
            EXPECT_EQ(black, light == light_linear ? c.linear_black : c.gamma_black)
                << (light == light_linear ? "linear" : "gamma");
        }
    }
}

// How many pixels of the MDA file are black.
int black_pixels(const conversion& mda, int cols) {
    int black = 0;
    for (const std::string& row : pixel_rows(mda, cols))
        black += static_cast<int>(std::count(row.begin(), row.end(), '1'));
    return black;
}

TEST(EncoderLight, SquashAndFitAverageLightAndGammaTheStoredGrey) {
    // Rows (or with --fit, 2 x 2 blocks) of black and grey 188 average to a
    // quarter of the light (0.251: 48 black in a tile of ordered dithering);
    // with --light=gamma to the stored grey 0.369 (40 black). Averaging the
    // stored grey and then taking its light would give 57.
    std::vector<int> rows_of_two;
    // The black rows are the even ones, so each pair that -s averages holds one black and one grey
    // row. The 16 rows become 8, one full tile.
    for (int y = 0; y < 16; ++y)
        rows_of_two.insert(rows_of_two.end(), 8, y % 2 ? 188 : 0);
    std::vector<int> blocks;
    // On this checkerboard a 2 x 2 block has two black and two grey pixels wherever it lies, so
    // halving both sides gives the same average as the rows above.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            blocks.push_back((x + y) % 2 ? 188 : 0);
    for (const int light : {light_linear, light_gamma}) {
        SCOPED_TRACE(light == light_linear ? "linear" : "gamma");
        // Half of 0.503 is 0.251, or 16.1 of 64, so b = 16 to 63 are black: 48. Half of the stored
        // 0.737 is 0.369, or 23.6 of 64, which leaves b = 24 to 63: 40.
        const int expected = light == light_linear ? 48 : 40;
        EXPECT_EQ(black_pixels(encode_bytes(pgm8(8, 16, rows_of_two), method_flags(dither_ordered, light, 1)), 8),
                  expected);
        encode_flags f = method_flags(dither_ordered, light);
        f.fit_width = 8;
        f.fit_height = 8;
        EXPECT_EQ(black_pixels(encode_bytes(pgm8(16, 16, blocks), f), 8), expected);
        // A PBM with --fit is grey: a fine checkerboard is half the light,
        // 32 black, in either model.
        std::string pbm = "P1 16 16\n";
        for (int i = 0; i < 256; ++i)
            pbm += (i % 16 + i / 16) % 2 ? "1 " : "0 ";
        // Black and white are 0 and 1 in both models, so the average is exactly one half. The
        // thresholds (b + 1/2) / 64 lie above it for b = 32 to 63, which makes 32.
        EXPECT_EQ(black_pixels(encode_bytes(as_bytes(pbm), f), 8), 32);
    }
}

TEST(EncoderLight, BrightnessAndContrastActOnTheStoredGrey) {
    // g' = clamp((g - 1/2)(1 + C/100) + 1/2 + B/100): brightness 20 adds
    // 51 of 255, exactly, so the picture gives the bytes of its samples plus
    // 51 (clamped), and -20 of its samples less 51, in both models and every
    // method, with -s too. Contrast 100 doubles the distance from the middle:
    // at maxval 254, 2 s - 127, exactly, in the stored grey.
    std::mt19937 rng(31);
    const int cols = 37, rows = 21;
    const std::vector<int> v = random_grey(rng, cols, rows);
    for (const int method : {dither_floyd_steinberg, dither_atkinson, dither_ordered, dither_threshold})
        for (const int light : {light_linear, light_gamma})
            for (const int brightness : {20, -20}) {
                // Names the combination, since the comparison below says only whether the two
                // files are equal.
                SCOPED_TRACE("method " + std::to_string(method) + ", light " + std::to_string(light) +
                             ", brightness " + std::to_string(brightness));
                std::vector<int> moved;
                // The picture with the change already made: 20 % of 255 is exactly 51, so no
                // rounding separates it from what the encoder should work out itself. Values past
                // either end are clamped and become pure black or white.
                for (int g : v)
                    moved.push_back(std::clamp(g + (brightness > 0 ? 51 : -51), 0, 255));
                // The last argument is true just for ordered dithering, so that method runs with
                // -s and the other three without.
                encode_flags f = method_flags(method, light, method == dither_ordered);
                const conversion plain = encode_bytes(pgm8(cols, rows, moved), f);
                f.brightness = brightness;
                const conversion adjusted = encode_bytes(pgm8(cols, rows, v), f);
                // Both must have succeeded before the files are compared; two failures could have
                // equal output and pass for a match.
                ASSERT_TRUE(plain.ok && adjusted.ok) << plain.error << adjusted.error;
                EXPECT_TRUE(adjusted.out == plain.out);
            }
    // An even maxval puts the middle on a whole sample, 127 of 254, so (s - 127) x 2 + 127 = 2 s -
    // 127 is exact. With 255 the middle would be 127.5 and the stretched samples would need
    // rounding. The header repeats cols and rows as 37 and 21.
    std::string p254 = "P5 37 21 254\n", stretched = p254;
    for (int g : v) {
        p254.push_back(static_cast<char>(g * 254 / 255));
        // Samples below 64 end at 0 and those above 190 at 254: 2 x 63 - 127 is -1, and 2 x 191 -
        // 127 is 255.
        stretched.push_back(static_cast<char>(std::clamp(2 * (g * 254 / 255) - 127, 0, 254)));
    }
    for (const int method : {dither_floyd_steinberg, dither_ordered}) {
        encode_flags f = method_flags(method, light_gamma);
        const conversion plain = encode_bytes(as_bytes(stretched), f);
        // Set after the stretched picture was encoded, so that one goes through without any
        // contrast and the original with it.
        f.contrast = 100;
        EXPECT_TRUE(encode_bytes(as_bytes(p254), f).out == plain.out) << "method " << method;
    }
    // On the encoded value, rounded once to the nearest.
    const struct {
        // Calls adjust_grey directly, with brightness and contrast in percent. 100 with contrast
        // 50 comes to about -16234 and is clamped to 0; 65000 comes to 81116 and is clamped to
        // 65535. The last row has the size of grey that an 8-bit picture gives, and its contrast
        // of -50 works out as g / 2 + white / 4.
        std::uint64_t g, white;
        int brightness, contrast;
        std::uint64_t expected;
    } formula[] = {
        {40000, 65535, -10, 20, 34893}, // (40000 - 32767.5) 1.2 + 32767.5 - 6553.5
        {0, 65535, 1, 0, 655},          // 655.35
        {1, 65535, 0, 0, 1},            {65534, 65535, 0, 0, 65534},
        {32768, 65535, 0, -100, 32768}, // 32767.5, halves up
        {100, 65535, 0, 50, 0},         {65000, 65535, 0, 50, 65535},
        {65535, 65535, -100, 0, 0},     {0, 65535, 100, 0, 65535},
        {1000 * 255 * 100, 1000 * 255 * 255, 0, -50, 1000 * 255 * 100 / 2 + 1000 * 255 * 255 / 4},
    };
    for (const auto& c : formula)
        EXPECT_EQ(adjust_grey(c.g, c.white, c.brightness, c.contrast), c.expected)
            << c.g << " of " << c.white << ", B " << c.brightness << ", C " << c.contrast;
}

TEST(EncoderFit, SizesKeepTheProportionsAndAWholeNumberOfBytes) {
    // The MDA file's rows and bytes per row for a picture fitted within a
    // box: never enlarged, the width of a reduced picture a multiple of 8
    // and the height worked out from it, before -s.
    const struct {
        // The side that is further over its limit sets the scale. For 1000 x 800 in 720 x 512 the
        // height is 1.56 times too large and the width 1.39 times, so both are divided by 1.56,
        // giving 640 x 512. mda_rows is the number after -s, and mda_bytes the width divided by 8
        // and rounded up: 100 pixels give 13.
        int cols, rows, fit_width, fit_height, squash;
        int mda_rows, mda_bytes;
    } cases[] = {
        {1000, 800, 720, 512, 0, 512, 80},  // height-limited: 640 x 512
        {1000, 700, 720, 512, 0, 504, 90},  // width-limited: 720 x 504
        {1001, 800, 720, 512, 0, 511, 80},  // 641 cut to 640, then 800 x 640 / 1001 = 511.5: 511
        {1000, 705, 100, 100, 0, 68, 12},   // 100 cut to 96, then 705 x 96 / 1000 = 67.68: 68
        {1440, 1024, 720, 512, 1, 256, 90}, // the PCW screen with -s
        {100, 50, 720, 512, 0, 50, 13},     // smaller: its own size, padded as before
        {725, 507, 725, 512, 0, 507, 91},   // fits exactly: untouched
        {2000, 10, 720, 512, 0, 4, 90},     // 3.6 rows
        {3000, 1, 720, 512, 0, 1, 90},      // at least one row
        {5, 1000, 720, 512, 0, 512, 1},     // 2.56 columns: 3, too narrow to cut to 8
        {64, 48, 7, 7, 0, 6, 1},            // a box under 8 wide: 8, one byte, then 48 x 8 / 64 = 6
        {64, 48, 7, 5, 0, 5, 1},            // the same, the height still within the box
        {6, 4, 4, 4, 0, 3, 1},              // under 8 wide itself: 4 x 3, never made wider
        {300, 0, 8, 8, 0, 0, 38},           // no rows: nothing to fit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows) + " in " + std::to_string(c.fit_width) +
                     " x " + std::to_string(c.fit_height));
        encode_flags f;
        f.fit_width = c.fit_width;
        f.fit_height = c.fit_height;
        f.squash = c.squash;
        // The grey does not matter here, as only the dimensions in the file are looked at; the
        // picture just has to hold as many samples as its header says.
        const conversion r = encode_bytes(
            pgm8(c.cols, c.rows, std::vector<int>(static_cast<std::size_t>(c.cols) * c.rows, 128)), f);
        ASSERT_TRUE(r.ok) << r.error;
        // Least significant byte first. The casts keep a byte above 0x7F from turning negative:
        // 504 rows are F8 01, and F8 as a signed char would spoil the sum. The shift binds tighter
        // than the bitwise or.
        EXPECT_EQ(static_cast<unsigned char>(r.out[128]) | static_cast<unsigned char>(r.out[129]) << 8, c.mda_rows);
        EXPECT_EQ(static_cast<unsigned char>(r.out[130]) | static_cast<unsigned char>(r.out[131]) << 8, c.mda_bytes);
    }
    // A reduced picture is read row by row: one far taller than an MDA
    // file, fitted, is refused only past the fit's own limits.
    encode_flags f;
    // 70000 rows into 8 is a reduction by 8750, which leaves much less than one column of the 8,
    // so the width is held at 1.
    f.fit_width = 8;
    f.fit_height = 8;
    const conversion tall = encode_bytes(pgm8(8, 70000, std::vector<int>(8 * 70000, 0)), f);
    ASSERT_TRUE(tall.ok) << tall.error;
    // All samples are 0, so the 8 rows are black in their first pixel. The seven pixels behind it
    // are padding and are not looked at.
    EXPECT_EQ(pixel_rows(tall, 1), std::vector<std::string>(8, "1")); // 1 x 8, black
}

// The process: options, streams, messages and statuses.

const std::string usage_line = "Usage: tessly-encode [ -2 ] [ -d | -s ] [ -i ] [ --fit=WxH ] [ --dither=METHOD ] "
                               "[ --threshold=P ] [ --light=MODEL ] [ --brightness=B ] [ --contrast=C ] [ -- ] "
                               "[ imagefile ]\n";

TEST(EncoderProcess, HelpVersionAndUsageErrors) {
    process_result r = run_encoder({"-h"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match at the start alone, so this says that the help begins with
    // the version line.
    EXPECT_EQ(r.out.rfind("tessly-encode v" TESSLY_VERSION ", Copyright (c) 2026 the tessly authors\n", 0), 0u);
    EXPECT_NE(r.out.find(usage_line), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(run_encoder({"--help"}).out, r.out);
    r = run_encoder({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tessly-encode v" TESSLY_VERSION ", Copyright (c) 2026 the tessly authors\n");
    // Arguments that cannot be used give status 1, nothing on standard output, and the message
    // followed by the usage line. The failures tested further down, which arise after the options
    // were accepted, print the message without the usage.
    for (const auto& [args, message] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"-x"}, "unknown option -x"},
             {{"a.pbm", "b.pbm"}, "more than one file named: b.pbm"},
             {{"--dither=blue"}, "--dither takes floyd-steinberg, atkinson, ordered or threshold, not blue"},
             {{"--threshold=101"}, "--threshold takes a whole number from 0 to 100, not 101"},
             {{"-s", "-d"}, encoder_squash_conflict}}) {
        r = run_encoder(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tessly-encode: " + message + "\n" + usage_line);
    }
}

TEST(EncoderProcess, ReadsANamedFileStandardInputOrDash) {
    std::mt19937 rng(12);
    const picture p = random_picture(rng, 37, 6);
    const std::string pbm = as_string(pbm_file(p, true, &rng));
    const std::string expected = encode_bytes(as_bytes(pbm), {0, 0, 0}).out;
    // Without this, an encoding that failed here would leave both sides empty and the comparisons
    // below could pass for the wrong reason.
    ASSERT_FALSE(expected.empty());
    const std::string path = temp_file(pbm);
    process_options piped;
    piped.input = pbm;
    // All four runs happen while this list is built, before the first pass of the loop, so the
    // named file has to exist until then and is removed after it. The last run shows that "-"
    // still means standard input behind "--".
    for (const process_result& r : {run_encoder({path}), run_encoder({}, piped), run_encoder({"-"}, piped),
                                    run_encoder({"--", "-"}, piped)}) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == expected);
    }
    std::remove(path.c_str());
}

TEST(EncoderProcess, FailuresPrintOneMessageAndNothingElse) {
    // Each message is the text between "tessly-encode: " and the final newline. 262136 pixels are
    // 8 x 32767, the most bytes a signed 16-bit width allows. An odd height is rounded up when
    // halved, so 65535 rows become 32768, one too many.
    const struct {
        const char* name;
        std::vector<std::string> args;
        // Most inputs stop right after the header, so the refusal has to come before a pixel is
        // needed. The truncated pictures are the exception: 2 x 2 pixels of three 16-bit samples
        // are 24 bytes, and 23 are given. For --fit, 262136 x 1048609 is just past the 2 to the
        // 38th pixels allowed; with one row fewer it would fit.
        std::string input;
        std::string message;
    } cases[] = {
        {"missing file", {"/no/such/pic.pbm"}, "", "/no/such/pic.pbm: No such file or directory"},
        {"a directory", {"/"}, "", "/: Is a directory"},
        {"empty input", {}, "", "Not a PBM, PGM, PPM or PAM image (the input is empty)"},
        {"a PNG", {}, "\x89PNG\r\n",
         "Not a PBM, PGM, PPM or PAM image (convert other pictures first, as in: convert photo.jpg pam:-)"},
        {"maxval 0", {}, "P5 1 1 0\n\x00", "Invalid PGM header (the maxval must be 1 to 65535, not 0)"},
        {"a PAM depth that is not its type's", {}, "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n",
         "Invalid PAM header (DEPTH 3 does not match TUPLTYPE GRAYSCALE, which has 1)"},
        {"a truncated 16-bit PPM", {"-s"}, "P6 2 2 65535\n" + std::string(23, 'x'), "Unexpected end of PPM file"},
        {"a grey raster ends in the second row of a pair", {"-d"}, "P5 1 2 255\n\x01", "Unexpected end of PGM file"},
        {"a grey picture 0 pixels wide", {}, "P2 0 1 255\n", "Cannot store a picture 0 pixels wide in an MDA file"},
        {"a grey picture too wide", {}, "P5 262137 1 255\n",
         "Picture too large for an MDA file: 262137 x 1 pixels (at most 262136 pixels wide and 32767 rows high)"},
        {"a colour picture too tall after -s", {"-s"}, "P6 8 65535 255\n",
         "Picture too large for an MDA file: 8 x 65535 pixels, 32768 rows after -s (at most 262136 pixels wide "
         "and 32767 rows high)"},
        {"no height", {}, "P1 8\n", "Invalid PBM header (the height is missing)"},
        {"a word for the width", {}, "P4 wide 1\n", "Invalid PBM header (the width is not a number)"},
        {"an overflowing height", {}, "P4 8 4294967297\n", "Invalid PBM header (the height is too large)"},
        {"raster ends early", {}, "P4 16 2\n\x01\x02\x03", "Unexpected end of PBM file"},
        {"a bad plain pixel", {}, "P1 2 1\n0 2\n", "Invalid character '2' in plain PBM pixels"},
        {"width 0", {}, "P4 0 5\n", "Cannot store a picture 0 pixels wide in an MDA file"},
        {"too wide", {}, "P4 262137 1\n",
         "Picture too large for an MDA file: 262137 x 1 pixels (at most 262136 pixels wide and 32767 rows high)"},
        {"too tall", {}, "P4 8 32768\n",
         "Picture too large for an MDA file: 8 x 32768 pixels (at most 262136 pixels wide and 32767 rows high)"},
        {"too tall after -d", {"-d"}, "P4 8 65535\n",
         "Picture too large for an MDA file: 8 x 65535 pixels, 32768 rows after -d (at most 262136 pixels wide "
         "and 32767 rows high)"},
        // Sizes at the top of the header's range, worked out in 64 bits.
        {"the widest header", {}, "P4 2147483647 1\n",
         "Picture too large for an MDA file: 2147483647 x 1 pixels (at most 262136 pixels wide and 32767 rows high)"},
        {"the tallest header with -s", {"-s"}, "P5 8 2147483647 255\n",
         "Picture too large for an MDA file: 8 x 2147483647 pixels, 1073741824 rows after -s (at most 262136 pixels "
         "wide and 32767 rows high)"},
        {"too large after --fit", {"--fit=8x40000"}, "P5 16 80000 255\n",
         "Picture too large for an MDA file: 16 x 80000 pixels, 8 x 40000 after --fit (at most 262136 pixels wide "
         "and 32767 rows high)"},
        {"too wide for --fit", {"--fit=720x512"}, "P5 262137 1 255\n",
         "Picture too large for --fit: 262137 x 1 pixels (at most 262136 pixels wide and 274877906944 pixels in "
         "all)"},
        {"too many pixels for --fit", {"--fit=720x512"}, "P5 262136 1048609 255\n",
         "Picture too large for --fit: 262136 x 1048609 pixels (at most 262136 pixels wide and 274877906944 pixels "
         "in all)"},
        {"brightness on a PBM taken as it is", {"--brightness=10"}, "P1 1 1\n0\n",
         "--brightness and --contrast act on a dithered picture: a PBM is taken as it is, without -s or --fit"},
        {"contrast on a PBM taken as it is", {"--contrast=-5", "-2"}, "P4 8 1\n\x0F",
         "--brightness and --contrast act on a dithered picture: a PBM is taken as it is, without -s or --fit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        process_options opt;
        opt.input = c.input;
        const process_result r = run_encoder(c.args, opt);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The whole of standard error is compared, so a second message or a usage line would fail,
        // and so would a warning.
        EXPECT_EQ(r.err, "tessly-encode: " + c.message + "\n");
    }
    // The limits themselves are stored: 32767 rows after -d.
    process_options tallest;
    // 65534 rows of one byte each. Keeping one row of each pair leaves 32767, the largest height
    // that can be stored, where 65535 rows were refused above.
    tallest.input = "P4 8 65534\n" + std::string(65534, '\0');
    process_result r = run_encoder({"-d", "-2"}, tallest);
    EXPECT_EQ(r.status, 0) << r.err;
    // Rows are the first of the two dimensions, and 32767 is FF 7F. Neither byte is zero, so the
    // literal needs no length.
    EXPECT_EQ(r.out.substr(128, 2), "\xFF\x7F");
    // And 32767 rows after -s, from grey.
    tallest.input = "P5 8 65534 255\n" + std::string(8 * 65534, '\x80');
    r = run_encoder({"-s"}, tallest);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(128, 2), "\xFF\x7F");
}

TEST(EncoderProcess, PureBlackAndWhiteStaySoAtEveryThresholdAndInEveryMethod) {
    // Black, white and a middle grey at maxvals 1, 255 and 65535, as PGM
    // and PPM: at threshold 0 black stays black, at 100 white stays white;
    // and so in every method and both models. A PBM with --brightness is
    // dithered once -s or --fit makes it grey.
    for (const int maxval : {1, 255, 65535}) {
        for (const char* form : {"P5", "P6"}) {
            sample_picture p;
            p.cols = 3;
            p.rows = 1;
            p.depth = form[1] == '6' ? 3 : 1;
            p.maxval = maxval;
            // One black, one middle and one white pixel, with the value repeated for each sample
            // of the pixel. At maxval 1 the middle is 1 / 2 = 0, black again, which is one reason
            // why the middle pixel is not checked below.
            for (const int v : {0, maxval / 2, maxval})
                p.samples.insert(p.samples.end(), static_cast<std::size_t>(p.depth), v);
            const bytes image = map_file(p, form[1] - '0');
            for (const int percent : {0, 1, 50, 99, 100}) {
                SCOPED_TRACE(std::string(form) + " of maxval " + std::to_string(maxval) + " at " +
                             std::to_string(percent) + " %");
                const std::string row = pixel_rows(encode_bytes(image, with_threshold(percent)), 3)[0];
                // At 0 % no grey lies below the threshold, so black comes out only because pure
                // black is kept as such; at 100 % white stays because it is not strictly below the
                // threshold.
                EXPECT_EQ(row[0], '1');
                EXPECT_EQ(row[2], '0');
            }
            for (const int method : {dither_floyd_steinberg, dither_atkinson, dither_ordered})
                for (const int light : {light_linear, light_gamma}) {
                    const std::string row = pixel_rows(encode_bytes(image, method_flags(method, light)), 3)[0];
                    EXPECT_EQ(row[0], '1') << form << " " << maxval << ", method " << method;
                    // White is the last pixel of the row, so in the diffusing methods error from
                    // the middle grey can reach it and must not turn it black.
                    EXPECT_EQ(row[2], '0') << form << " " << maxval << ", method " << method;
                }
        }
    }
    process_options pbm;
    pbm.input = "P1 2 2\n1 0\n1 0\n";
    // -s averages two equal rows into one, black then white. A brightness of -10 lowers the white
    // to 0.9, so it is dithered like any light grey, and leaves the black clamped at 0. Without -s
    // the same option would be refused for a PBM.
    const process_result r = run_encoder({"--brightness=-10", "-s", "--dither=ordered"}, pbm);
    EXPECT_EQ(r.status, 0) << r.err;
    // Wraps the bytes the process wrote as a successful conversion, so that pixel_rows can decode
    // them like those of encode_bytes.
    EXPECT_EQ(pixel_rows(conversion{true, r.out, "", 0}, 2), std::vector<std::string>{"10"});
}

// TESSLY_MAX_PIXELS bounds the picture read, before its rows are: its own
// pixels, whatever -d or -s make of them.
TEST(EncoderProcess, TheEnvironmentBoundsThePictureRead) {
    // Both pictures have 8 x 6 = 48 pixels, so a limit of 48 lets them through and 47 does not.
    // After -d or -s just 3 rows are stored, 24 pixels, and a limit applied to those would wrongly
    // accept both.
    const std::string pbm = "P1 8 6\n" + std::string(48, '0');
    const std::string pgm = "P5 8 6 255\n" + std::string(48, '\x80');
    const struct {
        // An empty err means that the run must succeed. The large P4 has no raster behind its
        // header, so its message shows that the limit is applied before rows are read; a limit of
        // 0 turns the check off.
        const char* setting;
        std::vector<std::string> args;
        std::string input;
        std::string err;
    } cases[] = {
        {"TESSLY_MAX_PIXELS=48", {"-d"}, pbm, ""},
        {"TESSLY_MAX_PIXELS=47", {"-d"}, pbm, "Picture too large: 8 x 6 pixels, more than the limit of 47 pixels"},
        {"TESSLY_MAX_PIXELS=48", {"-s"}, pgm, ""},
        {"TESSLY_MAX_PIXELS=47", {"-s"}, pgm, "Picture too large: 8 x 6 pixels, more than the limit of 47 pixels"},
        {"TESSLY_MAX_PIXELS=1000", {}, "P4 262136 32767\n",
         "Picture too large: 262136 x 32767 pixels, more than the limit of 1000 pixels"},
        {"TESSLY_MAX_PIXELS=0", {}, pgm, ""},
        {"TESSLY_MAX_PIXELS=1e6", {}, pgm,
         "TESSLY_MAX_PIXELS must be a whole number of pixels (0 for no limit), not \"1e6\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + shown(c.args));
        process_options opt;
        opt.input = c.input;
        opt.environment = {c.setting};
        const process_result r = run_encoder(c.args, opt);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(r.err, c.err.empty() ? "" : "tessly-encode: " + c.err + "\n");
        // The same run is repeated without the setting: a limit that lets the picture through must
        // not change the output by a byte.
        opt.environment.clear();
        EXPECT_EQ(r.out, c.err.empty() ? run_encoder(c.args, opt).out : "");
    }
}

TEST(EncoderProcess, WriteFailuresAreReported) {
    process_options full;
    full.input = "P1 8 1\n01010101\n";
    // Writing to /dev/full fails with "no space left on device", as on a full disk. The picture
    // itself is valid, so the status and message can come only from the failed write, which must
    // be noticed even though the output is small enough to sit in a buffer until the end.
    full.stdout_path = "/dev/full";
    const process_result r = run_encoder({}, full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tessly-encode: Cannot write to standard output: No space left on device\n");
}

} // namespace
