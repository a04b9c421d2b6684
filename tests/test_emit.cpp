// emit_byte: pixels, inversion, double height, cursor movement.
#include <gtest/gtest.h>

#include <string>

#include "maplib.h"
#include "tessly.h"

namespace {

// A plane for h source rows of w bytes, cleared to 7 so unwritten pixels
// show, installed in conv for emit_byte's cursor.
void set_up_plane(int h, int w, int double_height, int invert) {
    // Start from a fresh state so that nothing an earlier test set, such as its size or inversion,
    // reaches this one. The earlier plane must already be freed, since this line overwrites the
    // pointer to it.
    conv = conversion_state{};
    conv.rows = h;
    conv.bytes_per_row = w;
    conv.double_height = double_height;
    conv.invert_colours = invert;
    conv.out_rows = double_height ? 2 * h : h;
    conv.plane = pm_allocarray(8 * static_cast<std::size_t>(w), static_cast<std::size_t>(conv.out_rows), 1);
    for (int r = 0; r < conv.out_rows; ++r)
        std::memset(conv.plane[r], 7, 8 * static_cast<std::size_t>(w));
}

void tear_down_plane() {
    // The plane is freed by conv.out_rows, the count it was allocated with, so the state may be
    // reset only afterwards.
    pm_freearray(conv.plane, static_cast<std::size_t>(conv.out_rows));
    conv = conversion_state{};
}

std::string plane_row(int r) {
    std::string s;
    // A byte of the plane is one pixel, so 0 and 1 print as '0' and '1', and a pixel that
    // emit_byte did not reach prints as '7'.
    for (int c = 0; c < 8 * conv.bytes_per_row; ++c)
        s.push_back(static_cast<char>('0' + conv.plane[r][c]));
    return s;
}

TEST(EmitByte, TwoBytesFillARowAndMoveTheCursorOn) {
    for (int invert = 0; invert <= 1; ++invert) {
        set_up_plane(2, 2, 0, invert);
        cursor c = cursor_at(0);
        // Without inversion a set bit gives 0 and a clear bit 1, so 0xF0 becomes 00001111, the
        // most significant bit leftmost.
        emit_byte(&c, 0xF0);
        EXPECT_EQ(c.byte_count, 1);
        emit_byte(&c, 0x0F);
        EXPECT_EQ(plane_row(0), invert ? "1111000000001111" : "0000111111110000");
        EXPECT_EQ(c.row, 1);
        EXPECT_EQ(c.byte_count, 0);
        EXPECT_EQ(plane_row(1), std::string(16, '7'));
        tear_down_plane();
    }
}

TEST(EmitByte, AllZeroAndAllOneBytes) {
    for (int invert = 0; invert <= 1; ++invert) {
        set_up_plane(1, 2, 0, invert);
        cursor c = cursor_at(0);
        emit_byte(&c, 0x00);
        emit_byte(&c, 0xFF);
        EXPECT_EQ(plane_row(0), invert ? "0000000011111111" : "1111111100000000");
        tear_down_plane();
    }
}

TEST(EmitByte, DoubleHeightFillsTwoIdenticalRows) {
    set_up_plane(2, 1, 1, 0);
    cursor c = cursor_at(0);
    emit_byte(&c, 0xA5);
    emit_byte(&c, 0x3C);
    EXPECT_EQ(plane_row(0), "01011010");
    EXPECT_EQ(plane_row(1), "01011010");
    EXPECT_EQ(plane_row(2), "11000011");
    EXPECT_EQ(plane_row(3), "11000011");
    tear_down_plane();
}

TEST(EmitByte, BytesPastTheLastRowAreDropped) {
    for (int double_height = 0; double_height <= 1; ++double_height) {
        set_up_plane(1, 1, double_height, 0);
        cursor c = cursor_at(0);
        // With one byte to a row this byte completes row 0, and the cursor moves to row 1, which
        // equals conv.rows.
        emit_byte(&c, 0x0F);
        emit_byte(&c, 0x00); // the cursor row is now H
        EXPECT_EQ(c.row, 1);
        EXPECT_EQ(c.byte_count, 0);
        EXPECT_EQ(plane_row(0), "11110000");
        tear_down_plane();
    }
}

} // namespace
