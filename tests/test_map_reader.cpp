// maplib's readers of greyscale and colour maps (PGM, PPM, PAM): headers,
// rows in both forms, 16-bit samples, the grey of a pixel, and every
// refusal.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "maplib.h"

using namespace std::string_literals;

namespace {

// Filled in by the callback in read_map, which receives it as its context pointer. The header
// comes first, then white, then one row at a time, so raw and grey grow in step and both end up in
// row order.
struct map_reading {
    pm_map_info info{};
    // Rows are joined with nothing between them, each pm_map_row_bytes long. A sample takes one
    // byte up to maxval 255 and two above it, most significant first, while a PBM row stays packed
    // eight pixels to a byte.
    bytes raw;                       // every row read, in the raw form
    // One entry for each pixel, cols x rows in all. The values are integers on the scale of white
    // and mean nothing without it.
    std::vector<std::uint64_t> grey; // the grey of every pixel
    std::uint64_t white = 0;
};

// What one call of read_map came to. The tests look at ok first: r describes a picture only when
// it is true, and error is compared only when it is false.
struct map_outcome {
    bool ok = false;
    std::string error;
    map_reading r;
    // How many bytes of the text were used up, which shows whether reading stopped at the end of
    // the first image.
    long consumed = 0;
};

// Reads the header and then every row of `text` through the readers.
map_outcome read_map(const std::string& text) {
    // The callback writes straight into o.r through the pointer passed below, so o has to exist
    // before the call and stay in place until it returns.
    map_outcome o;
    pm_bytes_result result;
    // The lambda captures nothing and gets its state through context, which is what lets it
    // convert to a plain function pointer. It writes no output, so the second stream is left
    // unnamed.
    o.ok = pm_run_on_bytes(
               [](void* context, std::FILE* in, std::FILE*) {
                   map_reading* r = static_cast<map_reading*>(context);
                   // This has to come before everything else here: white, the size of the row
                   // buffer and both loop bounds are taken from info.
                   pm_readmapinit(in, &r->info);
                   r->white = pm_grey_white(&r->info);
                   // One buffer serves for every row, sized for the raw form even when the text is
                   // a plain format.
                   bytes row(pm_map_row_bytes(&r->info));
                   std::vector<std::uint64_t> grey(static_cast<std::size_t>(r->info.cols));
                   // With no rows the body is skipped and the reading still succeeds with raw and
                   // grey empty, as the "no rows" case expects.
                   for (int y = 0; y < r->info.rows; ++y) {
                       pm_readmaprow(in, &r->info, row.data());
                       // The grey is worked out from the raw row just read, so it has to be taken
                       // before the next pass overwrites the buffer. It also means that plain and
                       // raw files go through the same conversion.
                       pm_grey_row(&r->info, row.data(), grey.data());
                       r->raw.insert(r->raw.end(), row.begin(), row.end());
                       r->grey.insert(r->grey.end(), grey.begin(), grey.end());
                   }
               },
               &o.r, reinterpret_cast<const unsigned char*>(text.data()), text.size(), &result) == 0;
    o.error = result.message;
    o.consumed = static_cast<long>(result.consumed);
    return o;
}

// Each entry of lines must bring its own newline, since ENDHDR is put directly after the last one.
// Cases with a faulty P7 line or without ENDHDR can't use this and spell out their text. The
// raster is a string with a length, so it may hold zero bytes, provided that the literal passed in
// has the s suffix.
std::string pam(const std::string& lines, const std::string& raster) {
    return "P7\n" + lines + "ENDHDR\n" + raster;
}

// Each case gives a text, the header it must yield and its rows in raw form. A plain sample at
// maxval 256 becomes two bytes, so 256 1 255 is expected as 1 0, 0 1, 0 255, and the PBM pixels 1
// 0 1 pack into the top bits as 0xA0. The longest-line case counts exactly: "WIDTH " is 6
// characters, and 248 zeros and a 1 make 255.
TEST(MapReader, ReadsEveryFormAndHandsOnRawRows) {
    struct {
        const char* name;
        std::string text;
        // For a PAM the format is pam_format whatever its TUPLTYPE, so depth, the samples per
        // pixel, is what tells grey from colour and shows an alpha.
        int format, cols, rows, maxval, depth;
        bytes raw;
    } cases[] = {
        {"raw PGM", "P5 3 1 255\n\x00\x7F\xFF"s, pgm_raw_format, 3, 1, 255, 1, {0x00, 0x7F, 0xFF}},
        {"plain PGM, comments anywhere", "P2#c\n2#c 1\n2\r\n# maxval next\n7\n3 #c\n 0\n1\n4\n", pgm_plain_format, 2,
         2, 7, 1, {3, 0, 1, 4}},
        {"plain PGM, a sample run into the next comment", "P2 2 1 9 9#x\n8", pgm_plain_format, 2, 1, 9, 1, {9, 8}},
        {"raw PPM", "P6\n1 2\n100\n\x01\x02\x03\x04\x05\x06", ppm_raw_format, 1, 2, 100, 3, {1, 2, 3, 4, 5, 6}},
        {"plain PPM", "P3 1 1 255 10 20 30", ppm_plain_format, 1, 1, 255, 3, {10, 20, 30}},
        {"16-bit raw PGM, most significant byte first", "P5 2 1 65535\n\x12\x34\xFF\xFF"s,
         pgm_raw_format, 2, 1, 65535, 1, {0x12, 0x34, 0xFF, 0xFF}},
        {"16-bit plain PPM", "P3 1 1 256 256 1 255", ppm_plain_format, 1, 1, 256, 3, {1, 0, 0, 1, 0, 255}},
        {"no rows", "P5 4 0 255\n", pgm_raw_format, 4, 0, 255, 1, {}},
        {"PAM GRAYSCALE", pam("WIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n", "\x10\x20"), pam_format,
         2, 1, 255, 1, {0x10, 0x20}},
        {"PAM lines in any order, blank lines, comments, spaces",
         "P7 \n# a comment\n\n  MAXVAL\t3 \nTUPLTYPE   RGB_ALPHA\r\nDEPTH 4\nHEIGHT 1\nWIDTH 1\n\tENDHDR \n\x01\x02\x03\x00"s,
         pam_format, 1, 1, 3, 4, {1, 2, 3, 0}},
        {"PAM BLACKANDWHITE", pam("WIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\n", "\x00\x01\x01"s),
         pam_format, 3, 1, 1, 1, {0, 1, 1}},
        {"PAM BLACKANDWHITE_ALPHA",
         pam("WIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\n", "\x00\x01"s), pam_format, 1, 1, 1,
         2, {0, 1}},
        {"PAM GRAYSCALE_ALPHA, 16-bit",
         pam("WIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 1000\nTUPLTYPE GRAYSCALE_ALPHA\n", "\x03\xE8\x01\xF4"), pam_format,
         1, 1, 1000, 2, {0x03, 0xE8, 0x01, 0xF4}},
        {"PAM RGB", pam("WIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n", "abc"), pam_format, 1, 1, 255, 3,
         {'a', 'b', 'c'}},
        {"PAM without TUPLTYPE: the depth says", pam("WIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\n", "\x05\x06"),
         pam_format, 1, 1, 255, 2, {5, 6}},
        {"PBM through the same reader", "P1 3 1 1 0 1", pbm_plain_format, 3, 1, 1, 1, {0xA0}},
        {"PAM lines of 255 characters, the longest",
         pam("WIDTH " + std::string(248, '0') + "1\n#" + std::string(254, 'c') + "\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n",
             "\x09"),
         pam_format, 1, 1, 255, 1, {9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const map_outcome o = read_map(c.text);
        // A refused text leaves nothing worth comparing, so this ends the whole test, and the
        // cases after it don't run.
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.r.info.format, c.format);
        EXPECT_EQ(o.r.info.cols, c.cols);
        EXPECT_EQ(o.r.info.rows, c.rows);
        EXPECT_EQ(o.r.info.maxval, c.maxval);
        EXPECT_EQ(o.r.info.depth, c.depth);
        // Comparing whole vectors checks the length too, so a missing or surplus row fails as well
        // as a wrong byte.
        EXPECT_EQ(o.r.raw, c.raw);
    }
}

// Images may follow one another in a stream, so a reader must stop right after its own raster. The
// first PGM here is 11 bytes of header and 2 of pixels, and consumed must be 13 with the second
// image untouched.
TEST(MapReader, ReadsOnlyTheFirstImage) {
    const std::string first = "P5 2 1 255\n\x01\x02";
    const map_outcome raw = read_map(first + "P5 2 1 255\n\x03\x04");
    ASSERT_TRUE(raw.ok) << raw.error;
    EXPECT_EQ(raw.consumed, static_cast<long>(first.size()));
    const std::string header = pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", "\x09");
    // The two newlines after the raster belong to no image and must be left unread, just as a
    // second image would be.
    const map_outcome p = read_map(header + "\n\n");
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.consumed, static_cast<long>(header.size()));
}

// The scale keeps everything in integers: the luma weights are thousandths, one maxval comes from
// the sample and the other from the alpha. For grey 100 with alpha 400 at maxval 1000, 1000 x (100
// x 400 + 1000 x 600) is 640000000 of a white of 1000000000, or 0.64. In the PBM case nine pixels
// fill two bytes, and the seven padding bits must give no grey.
TEST(MapReader, GreyIsLumaOverWhiteExactly) {
    // The scale is 1000 maxval^2: grey / white = Y' / maxval.
    struct {
        const char* name;
        std::string text;
        // The products for 16-bit samples are written with ull because they pass 32 bits: 413 x
        // 65535 x 65535 is about 1.77 x 10^12.
        std::vector<std::uint64_t> grey; // in units of white / (1000 maxval^2)
    } cases[] = {
        {"grey samples", "P2 3 1 4 0 1 4", {0, 1000 * 4, 1000 * 16}},
        {"luma weights 0.299, 0.587, 0.114", "P3 3 1 1 1 0 0 0 1 0 0 0 1", {299, 587, 114}},
        {"white and black in colour", "P3 2 1 9 9 9 9 0 0 0", {1000 * 81, 0}},
        {"16-bit colour", "P3 1 1 65535 65535 0 65535", {413ull * 65535 * 65535}},
        {"16-bit raw samples, most significant byte first", "P5 2 1 1000\n\x01\x02\x03\xE8"s,
         {1000ull * 258 * 1000, 1000ull * 1000 * 1000}},
        {"16-bit grey and alpha", pam("WIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 1000\n", "\x00\x64\x01\x90"s),
         {1000ull * 100 * 400 + 1000ull * 1000 * 600}},
        // Alpha: Y' = (Y A + maxval (maxval - A)) / maxval.
        {"grey over white: opaque, half, transparent", pam("WIDTH 3\nHEIGHT 1\nDEPTH 2\nMAXVAL 2\n", {0, 2, 0, 1, 0, 0}),
         {0, 1000 * 2, 1000 * 4}},
        {"colour over white", pam("WIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 10\n", {10, 0, 0, 5, 0, 0, 10, 0}),
         {2990 * 5 + 1000 * 10 * 5, 1000 * 100}},
        {"a transparent black pixel is white", pam("WIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\n", std::string(4, '\0')),
         {1000ull * 255 * 255}},
        {"PBM: a set bit black", "P4 9 1\n\x80\x80", {0, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const map_outcome o = read_map(c.text);
        ASSERT_TRUE(o.ok) << o.error;
        // Widened before it is multiplied, since 1000 x 65535 x 65535 would overflow an int.
        const std::uint64_t maxval = static_cast<std::uint64_t>(o.r.info.maxval);
        EXPECT_EQ(o.r.white, 1000 * maxval * maxval);
        EXPECT_EQ(o.r.grey, c.grey);
    }
}

// Each text must be refused with exactly the message given. The sample cases sit one above the
// limit: 0x65 is 101 over 100, 0x03E9 is 1001 over 1000 and 0x012D is 301 over 300. A plain sample
// of twenty nines, too big even for 64 bits, must be reported as over the maxval and not wrap
// round to something acceptable.
TEST(MapReader, RefusesHostileHeadersAndRasters) {
    // DEPTH and TUPLTYPE are left out for each case to add. MAXVAL is already here, so the case
    // that adds another gets "given twice".
    const std::string pam_rgb = "WIDTH 1\nHEIGHT 1\nMAXVAL 255\n";
    struct {
        std::string text;
        // The whole message with its final newline, so a change of wording in the reader has to be
        // made here too.
        const char* message;
    } cases[] = {
        {"", "Not a PBM, PGM, PPM or PAM image (the input is empty)\n"},
        {"\x89PNG\r\n\x1a\n", "Not a PBM, PGM, PPM or PAM image (convert other pictures first, as in: convert photo.jpg pam:-)\n"},
        {"P8 1 1 1\n", "Not a PBM, PGM, PPM or PAM image (convert other pictures first, as in: convert photo.jpg pam:-)\n"},
        {"P0", "Not a PBM, PGM, PPM or PAM image (convert other pictures first, as in: convert photo.jpg pam:-)\n"},
        // PGM and PPM headers.
        {"P5 1 1", "Invalid PGM header (the maxval is missing)\n"},
        {"P6 1 1 x\n", "Invalid PPM header (the maxval is not a number)\n"},
        {"P2 1 1 0\n", "Invalid PGM header (the maxval must be 1 to 65535, not 0)\n"},
        {"P5 1 1 65536\n\x00\x00"s, "Invalid PGM header (the maxval must be 1 to 65535, not 65536)\n"},
        {"P5 1 1 99999999999\n", "Invalid PGM header (the maxval is too large)\n"},
        {"P6 -1 1 255\n", "Invalid PPM header (the width is not a number)\n"},
        {"P3 1 4294967296 255\n", "Invalid PPM header (the height is too large)\n"},
        {"P5 1 1 255#\n\x00"s, "Invalid PGM header (no whitespace after the maxval)\n"},
        // Rasters.
        {"P5 2 2 255\n\x01\x02\x03", "Unexpected end of PGM file\n"},
        {"P6 1 1 65535\n\x00\x01\x00\x02\x00"s, "Unexpected end of PPM file\n"},
        {"P5 1 1 100\n\x65", "Invalid PGM pixels (a sample over the maxval 100)\n"},
        {"P5 1 1 1000\n\x03\xE9", "Invalid PGM pixels (a sample over the maxval 1000)\n"},
        {"P2 2 1 255 1", "Unexpected end of PGM file\n"},
        {"P2 1 1 255 256", "Invalid PGM pixels (a sample over the maxval 255)\n"},
        {"P3 1 1 255 1 2 x", "Invalid character 'x' in plain PPM pixels\n"},
        {"P3 1 1 255 1 2 -3", "Invalid character '-' in plain PPM pixels\n"},
        {"P2 1 1 255 \0"s, "Invalid byte 0x00 in plain PGM pixels\n"},
        {"P2 1 1 65535 99999999999999999999", "Invalid PGM pixels (a sample over the maxval 65535)\n"},
        // PAM headers.
        {"P7", "Invalid PAM header (it ends before ENDHDR)\n"},
        {"P7 WIDTH 1\n", "Invalid PAM header (P7 is not alone on its line)\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\n", "Invalid PAM header (it ends before ENDHDR)\n"},
        {"P7\n" + std::string(300, 'W') + "\n", "Invalid PAM header (a line longer than 255 characters)\n"},
        {"P7\n#" + std::string(255, 'c') + "\n", "Invalid PAM header (a line longer than 255 characters)\n"},
        {"P7" + std::string(256, ' ') + "\n", "Invalid PAM header (a line longer than 255 characters)\n"},
        {pam("WIDTH 1\nHEIGHT 1\nMAXVAL 1\n", ""), "Invalid PAM header (no DEPTH line)\n"},
        {pam("HEIGHT 1\nDEPTH 1\nMAXVAL 1\n", ""), "Invalid PAM header (no WIDTH line)\n"},
        {pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\n", ""), "Invalid PAM header (no MAXVAL line)\n"},
        {pam("WIDTH 1\nWIDTH 2\n", ""), "Invalid PAM header (WIDTH given twice)\n"},
        {pam("WIDTH 1x\n", ""), "Invalid PAM header (WIDTH 1x is not a number)\n"},
        {pam("WIDTH -1\n", ""), "Invalid PAM header (WIDTH -1 is not a number)\n"},
        {pam("HEIGHT\n", ""), "Invalid PAM header (HEIGHT has no value)\n"},
        {pam("DEPTH 99999999999\n", ""), "Invalid PAM header (DEPTH is too large)\n"},
        {pam("width 1\n", ""), "Invalid PAM header (unknown line width)\n"},
        {pam(pam_rgb + "DEPTH 1\nMAXVAL 255\n", ""), "Invalid PAM header (MAXVAL given twice)\n"},
        {pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 0\n", ""), "Invalid PAM header (MAXVAL must be 1 to 65535, not 0)\n"},
        {pam("WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 65536\n", ""),
         "Invalid PAM header (MAXVAL must be 1 to 65535, not 65536)\n"},
        {pam(pam_rgb + "DEPTH 1\nTUPLTYPE RGB\n", "\x00"s),
         "Invalid PAM header (DEPTH 1 does not match TUPLTYPE RGB, which has 3)\n"},
        {pam(pam_rgb + "DEPTH 3\nTUPLTYPE GRAYSCALE_ALPHA\n", "\x00\x00\x00"s),
         "Invalid PAM header (DEPTH 3 does not match TUPLTYPE GRAYSCALE_ALPHA, which has 2)\n"},
        {pam(pam_rgb + "DEPTH 0\nTUPLTYPE GRAYSCALE\n", ""),
         "Invalid PAM header (DEPTH 0 does not match TUPLTYPE GRAYSCALE, which has 1)\n"},
        {pam(pam_rgb + "DEPTH 2000000000\nTUPLTYPE RGB_ALPHA\n", ""),
         "Invalid PAM header (DEPTH 2000000000 does not match TUPLTYPE RGB_ALPHA, which has 4)\n"},
        {pam(pam_rgb + "DEPTH 4\nTUPLTYPE CMYK\n", ""),
         "Invalid PAM header (TUPLTYPE CMYK is not BLACKANDWHITE, GRAYSCALE or RGB, with or without _ALPHA)\n"},
        {pam(pam_rgb + "DEPTH 3\nTUPLTYPE RGB\nTUPLTYPE RGB\n", ""), "Invalid PAM header (TUPLTYPE given twice)\n"},
        {pam(pam_rgb + "DEPTH 5\n", ""), "Invalid PAM header (DEPTH 5 without a TUPLTYPE)\n"},
        {pam(pam_rgb + "DEPTH 3\n", "\x01\x02"), "Unexpected end of PAM file\n"},
        {pam("WIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 300\n", "\x01\x2D\x00\x00"s),
         "Invalid PAM pixels (a sample over the maxval 300)\n"},
    };
    for (const auto& c : cases) {
        // Some texts run to hundreds of characters, so only the start is shown when a case fails.
        SCOPED_TRACE(c.text.substr(0, 80));
        const map_outcome o = read_map(c.text);
        // Not an ASSERT: the message can still be compared after a failure, and the remaining
        // cases still run.
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, c.message);
    }
}

} // namespace
