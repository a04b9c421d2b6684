// maplib's PBM reader: headers, rows in both forms, and every refusal.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "maplib.h"

namespace {

// The callback in read_pbm fills this through a pointer, so whatever was stored before a refusal
// stays visible in the outcome.
struct reading {
    int cols = 0, rows = 0, format = 0;
    bytes packed; // every row read, one after another
};

struct read_outcome {
    bool ok = false;
    std::string error;
    reading r;
    long consumed = 0;
};

// Reads the header and then every row of `text` through the reader.
read_outcome read_pbm(const std::string& text) {
    read_outcome o;
    pm_bytes_result result;
    // The callback captures nothing. It reaches its results only through the context pointer,
    // which is &o.r, so o must outlive the call. A return of 0 means the whole read succeeded.
    o.ok = pm_run_on_bytes(
               [](void* context, std::FILE* in, std::FILE*) {
                   reading* r = static_cast<reading*>(context);
                   pbm_readpbminit(in, &r->cols, &r->rows, &r->format);
                   // One byte holds eight pixels, rounded up: 12 columns give 19 / 8 = 2 bytes.
                   // The same buffer serves each row, so its bytes must be appended before the
                   // next read overwrites them.
                   bytes row(static_cast<std::size_t>(r->cols + 7) / 8);
                   for (int y = 0; y < r->rows; ++y) {
                       pbm_readpbmrow_packed(in, row.data(), r->cols, r->format);
                       // Whole bytes are kept, padding bits included, so the tests also check what
                       // the reader leaves after the last column.
                       r->packed.insert(r->packed.end(), row.begin(), row.end());
                   }
               },
               &o.r, reinterpret_cast<const unsigned char*>(text.data()), text.size(), &result) == 0;
    o.error = result.message;
    o.consumed = static_cast<long>(result.consumed);
    return o;
}

TEST(PbmReader, ReadsHeadersWithWhitespaceAndComments) {
    struct {
        std::string text;
        int cols, rows, format;
        bytes packed;
    } cases[] = {
        {"P4 8 1\n\x81", 8, 1, pbm_raw_format, {0x81}},
        {"P4#a comment\r8#12 13\n\t2\r\xF0\x0F", 8, 2, pbm_raw_format, {0xF0, 0x0F}},
        {"P1\v\f3\r\n1\n101", 3, 1, pbm_plain_format, {0xA0}},
        {"P1 2 0 ", 2, 0, pbm_plain_format, {}},
        {"P4\n16 0\n", 16, 0, pbm_raw_format, {}},
        {"P4 0012 1 \xFF\xFF", 12, 1, pbm_raw_format, {0xFF, 0xF0}},
    };
    // A comment ends at a carriage return as well as at a newline: in the second case 8 is the
    // width, 12 13 is skipped and 2 is the height. In the last case 0012 is decimal 12, and the
    // four bits past column 12 come back cleared, so 0xFF becomes 0xF0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const read_outcome o = read_pbm(c.text);
        ASSERT_TRUE(o.ok) << o.error;
        EXPECT_EQ(o.r.cols, c.cols);
        EXPECT_EQ(o.r.rows, c.rows);
        EXPECT_EQ(o.r.format, c.format);
        EXPECT_EQ(o.r.packed, c.packed);
    }
}

TEST(PbmReader, PlainPixelsTakeWhitespaceCommentsOrNothingBetweenThem) {
    // Row 1: 1011001100, row 2: 0001011011.
    const read_outcome o = read_pbm("P1 10 2\n1 0 1#9 comment\n1\t0\n01 1\n00\r\n0\n 0  0 # end\n10 1 1 011\n");
    ASSERT_TRUE(o.ok) << o.error;
    // Each row starts on a new byte with its leftmost pixel in the high bit: 10110011 00 gives B3
    // 00, and 00010110 11 gives 16 C0.
    EXPECT_EQ(o.r.packed, (bytes{0xB3, 0x00, 0x16, 0xC0}));
}

TEST(PbmReader, ReadsOnlyTheFirstImage) {
    // The length is explicit because the last pixel byte is zero: 7 header bytes plus two rows of
    // 2 bytes make 11.
    const std::string first("P4 9 2\n\x12\x80\x34\x00", 11);
    const read_outcome raw = read_pbm(first + "P4 9 2\n\xFF\xFF\xFF\xFF");
    ASSERT_TRUE(raw.ok);
    EXPECT_EQ(raw.consumed, static_cast<long>(first.size()));
    const read_outcome plain = read_pbm("P1 3 1\n010P1 3 1\n111\n");
    ASSERT_TRUE(plain.ok);
    // Seven header bytes and three digits make 10, so the reader must stop right after the last
    // pixel and leave the P that follows it unread.
    EXPECT_EQ(plain.consumed, 10);
}

TEST(PbmReader, RefusesWhatIsNotAWholeBitmap) {
    struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "Not a PBM image (the input is empty)\n"},
        {"\x89PNG\r\n\x1a\n", "Not a PBM image\n"},
        {"P", "Not a PBM image\n"},
        {"p4 8 1\n\x00", "Not a PBM image\n"},
        {"P2 1 1 255\n0", "Not a PBM image (P2 is a greyscale or colour map, not a bitmap)\n"},
        {"P3 1 1 255\n0 0 0", "Not a PBM image (P3 is a greyscale or colour map, not a bitmap)\n"},
        {"P5 1 1 255\n\x00", "Not a PBM image (P5 is a greyscale or colour map, not a bitmap)\n"},
        {"P6 1 1 255\n\x00\x00\x00", "Not a PBM image (P6 is a greyscale or colour map, not a bitmap)\n"},
        {"P4", "Invalid PBM header (the width is missing)\n"},
        {"P4 # only a comment", "Invalid PBM header (the width is missing)\n"},
        {"P1 x 1", "Invalid PBM header (the width is not a number)\n"},
        {"P4 8", "Invalid PBM header (the height is missing)\n"},
        {"P4 8 -1\n", "Invalid PBM header (the height is not a number)\n"},
        {"P1 8 +1\n", "Invalid PBM header (the height is not a number)\n"},
        {"P4 2147483648 1\n", "Invalid PBM header (the width is too large)\n"},
        {"P4 1 99999999999999999999\n", "Invalid PBM header (the height is too large)\n"},
        {"P4 8 1#\n\x00", "Invalid PBM header (no whitespace after the height)\n"},
        {"P4 8 2\n\x00", "Unexpected end of PBM file\n"},
        {"P4 8 1", "Unexpected end of PBM file\n"},
        {"P1 3 2\n101\n10", "Unexpected end of PBM file\n"},
        {"P1 3 1\n1 # 0 1", "Unexpected end of PBM file\n"},
        {"P1 3 1\n102", "Invalid character '2' in plain PBM pixels\n"},
        {"P1 3 1\n1-1", "Invalid character '-' in plain PBM pixels\n"},
        {std::string("P1 3 1\n1\0", 9) + "1", "Invalid byte 0x00 in plain PBM pixels\n"},
    };
    // The width 2147483648 is one more than a 32-bit int holds. After the height, a # is refused
    // as missing whitespace, while input that simply stops there is reported as an unexpected end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const read_outcome o = read_pbm(c.text);
        EXPECT_FALSE(o.ok);
        // The whole message is compared, its closing newline included, so a change of wording in
        // the reader must be made here too.
        EXPECT_EQ(o.error, c.message);
    }
}

} // namespace
