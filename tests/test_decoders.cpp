// Both body decoders, on hand-made bodies: what they produce, how many
// bytes they take, and how they end on short input.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

// Feeds small hand-made bodies to the converter and compares the whole result. The tables of
// decode_case go through check_decodes, which wraps each body in a header, converts it and checks
// both the pixels and the number of bytes taken. check_truncations instead takes a complete file
// and converts its prefixes, which must fail. The helpers repeat and concat only build the longer
// bodies and rows.
bytes repeat(int n, unsigned char b) {
    return bytes(static_cast<std::size_t>(n), b);
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct decode_case {
    const char* name;
    unsigned char revision;
    int h;
    int w;
    bytes body;
    bytes rows;    // the decoded source bytes, row after row
    long consumed; // body bytes the decoder must take
};

// With -i a PBM byte equals the source byte, so the expected raw output is
// the header followed by the source rows.
void check_decodes(const decode_case& c) {
    SCOPED_TRACE(c.name);
    bytes file = mda_file(c.h, c.w, c.revision, c.body);
    // The flags stand in the order ASCII, double height, invert; only the last is set here.
    conversion r = convert_bytes(file, convert_flags{0, 0, 1});
    ASSERT_TRUE(r.ok) << r.error;
    const std::string header = "P4\n" + std::to_string(8 * c.w) + " " + std::to_string(c.h) + "\n";
    EXPECT_EQ(r.out, header + as_string(c.rows));
    // The header with its dimensions takes 132 bytes. The count catches a decoder that gives the
    // right pixels but stops early or reads on.
    EXPECT_EQ(r.consumed, 132 + c.consumed);
}

TEST(ByteRuns, DecodesLiteralsAndRuns) {
    // Only 0x00 and 0xFF are followed by a count; other bytes stand for themselves. In the first
    // case 1 + 3 + 1 bytes fill five of the six places, so the run of 256 gives one byte and 0x77
    // stays unread.
    const decode_case cases[] = {
        {"the worked example in tessly.h: runs cross rows; a run of 256 is cut", '0', 3, 2,
         {0xF0, 0x00, 0x03, 0x0F, 0xFF, 0x00, 0x77}, {0xF0, 0x00, 0x00, 0x00, 0x0F, 0xFF}, 6},
        {"bytes after the last code are unread", '0', 1, 2, {0xFF, 0x02, 0x12, 0x34}, {0xFF, 0xFF}, 2},
        {"count 0 means 256", '0', 2, 128, {0x00, 0x00}, repeat(256, 0x00), 2},
        {"count 1 codes a single 0x00 or 0xFF", '0', 1, 3, {0xFF, 0x01, 0x00, 0x01, 0x80}, {0xFF, 0x00, 0x80}, 5},
        {"no rows: nothing is read", '0', 0, 2, {0x12}, {}, 0},
    };
    for (const decode_case& c : cases)
        check_decodes(c);
}

// Both worked examples in converter/tessly.h, as the pixels it gives.
TEST(WorkedExamples, GiveThePixelsTheFormatNotesShow) {
    const conversion runs = convert_bytes(mda_file(3, 2, '0', {0xF0, 0x00, 0x03, 0x0F, 0xFF, 0x00}), {1, 0, 0});
    ASSERT_TRUE(runs.ok) << runs.error;
    EXPECT_EQ(runs.out, "P1\n16 3\n0000111111111111\n1111111111111111\n1111000000000000\n");
    // Row by row: 01 01 is a literal of two bytes, F0 0F; 02 FF FF is an XOR with two bytes of FF,
    // giving 0F F0; 00 81 fills the row with 81; 03 repeats it. Without the invert flag a set
    // source bit prints as 0.
    const conversion packets = convert_bytes(
        mda_file(4, 2, '1', {0x01, 0x01, 0xF0, 0x0F, 0x02, 0xFF, 0xFF, 0x00, 0x81, 0x03}), {1, 0, 0});
    ASSERT_TRUE(packets.ok) << packets.error;
    EXPECT_EQ(packets.out,
              "P1\n16 4\n0000111111110000\n1111000000001111\n0111111001111110\n0111111001111110\n");
}

TEST(RowPackets, DecodesEveryRecordKind) {
    // The values are all different, since 7 has no factor in common with 256, so a lost or shifted
    // byte shows.
    bytes literal129;
    for (int i = 0; i < 129; ++i)
        literal129.push_back(static_cast<unsigned char>(i * 7 + 1));
    // A packet byte p up to 0x80 brings p + 1 literal bytes; from 0x81 on it repeats one byte 257
    // - p times. In the XOR delta case, 00 FF changes F0 to 0F, then FE 00 offers three zeros for
    // the two bytes left and is cut.
    const decode_case cases[] = {
        {"the worked example in tessly.h: literal, XOR run, fill, repeat", '1', 4, 2,
         {0x01, 0x01, 0xF0, 0x0F, 0x02, 0xFF, 0xFF, 0x00, 0x81, 0x03, 0x99},
         {0xF0, 0x0F, 0x0F, 0xF0, 0x81, 0x81, 0x81, 0x81}, 10},
        {"p = 0x80 is a literal of 129", '1', 1, 129, concat({{0x01, 0x80}, literal129}), literal129, 131},
        {"p = 0x81 is a run of 128", '1', 1, 128, {0x01, 0x81, 0xAA}, repeat(128, 0xAA), 3},
        {"p = 0xFF is a run of 2", 0x00, 1, 2, {0x01, 0xFF, 0x55}, {0x55, 0x55}, 3},
        {"a fill reads two bytes whatever W is", '3', 1, 300, {0x00, 0x3C, 0x01}, repeat(300, 0x3C), 2},
        {"kinds 3 and 255 repeat the row before", '1', 3, 2, {0x01, 0x01, 0x12, 0x34, 0x03, 0xFF},
         {0x12, 0x34, 0x12, 0x34, 0x12, 0x34}, 6},
        {"XOR delta against the row before", '1', 2, 3, {0x01, 0x02, 0xF0, 0x0F, 0x33, 0x02, 0x00, 0xFF, 0xFE, 0x00},
         {0xF0, 0x0F, 0x33, 0x0F, 0x0F, 0x33}, 10},
        {"a first XOR record works on zeros", '1', 1, 2, {0x02, 0x01, 0x12, 0x34}, {0x12, 0x34}, 4},
        {"a first repeat record gives zeros", '1', 1, 2, {0x07}, {0x00, 0x00}, 1},
        {"no rows: nothing is read", '1', 0, 4, {0x01}, {}, 0},
    };
    for (const decode_case& c : cases)
        check_decodes(c);
}

TEST(RowPackets, PacketsThatOverrunTheRowAreReadInFullAndCut) {
    bytes a129 = repeat(129, 0xA1);
    bytes b129 = repeat(129, 0xB2);
    // The next record starts after the whole packet, not where the row became full, so a decoder
    // that stopped at the row's end would take leftover bytes for records. The repeats that follow
    // a cut row also show that the overrun did not spill into it.
    const decode_case cases[] = {
        // 129 + 129 bytes for a row of 200: the last 58 are read and dropped.
        {"literal overrun on a wide row", '1', 2, 200, concat({{0x01, 0x80}, a129, {0x80}, b129, {0x03}}),
         concat({a129, repeat(71, 0xB2), a129, repeat(71, 0xB2)}), 262},
        {"run overrun on a wide row", '1', 1, 150, concat({{0x01, 0x80}, a129, {0x81, 0x44}}),
         concat({a129, repeat(21, 0x44)}), 133},
        {"run of 128 into a row of 1", '1', 2, 1, {0x01, 0x81, 0x5A, 0x01, 0x00, 0x66}, {0x5A, 0x66}, 6},
        {"literal overrun on a narrow row", '1', 2, 3, {0x01, 0x04, 1, 2, 3, 4, 5, 0x03}, {1, 2, 3, 1, 2, 3}, 8},
        {"XOR run overrun", '1', 2, 3, {0x00, 0x0F, 0x02, 0x81, 0xFF}, {0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0xF0}, 5},
    };
    for (const decode_case& c : cases)
        check_decodes(c);
}

// Every prefix of a file that ends inside the body is refused with the same
// message; the full file converts.
void check_truncations(const bytes& file) {
    // Starting at 132 keeps the header whole, so the first prefix has an empty body. The last byte
    // of the file must be one the decoder needs: with a spare byte at the end, the longest prefix
    // would convert and the test fail.
    for (std::size_t n = 132; n < file.size(); ++n) {
        conversion r = convert_bytes(bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_FALSE(r.ok) << "prefix of " << n << " bytes";
        EXPECT_EQ(r.error, "Unexpected end of MDA file\n") << "prefix of " << n << " bytes";
    }
    EXPECT_TRUE(convert_bytes(file).ok);
}

// These bodies end exactly with the last byte needed, and two of them end on a run's count, so
// some cuts fall between a code and its count.
TEST(Truncation, EveryCutInsideTheBodyIsRefused) {
    check_truncations(mda_file(3, 2, '0', {0xF0, 0x00, 0x03, 0x0F, 0xFF, 0x00}));
    check_truncations(mda_file(2, 3, '0', {0x00, 0x02, 0x12, 0xFF, 0x03}));
    check_truncations(mda_file(4, 2, '1', {0x01, 0x01, 0xF0, 0x0F, 0x02, 0xFF, 0xFF, 0x00, 0x81, 0x03}));
    check_truncations(mda_file(2, 3, 0x00, {0x01, 0x00, 0x11, 0x81, 0x22, 0x02, 0x02, 1, 2, 3}));
}

} // namespace
