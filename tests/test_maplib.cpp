// The portable-map library: arrays, PBM output, little-endian reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "harness.h"
#include "maplib.h"

namespace {

// Writes rows of '0'/'1' strings through pbm_writepbm into a string.
std::string write_pbm(const std::vector<std::string>& pixels, int plain) {
    const std::size_t cols = pixels.empty() ? 0 : pixels[0].size();
    unsigned char** a = pm_allocarray(cols, pixels.size(), 1);
    for (std::size_t r = 0; r < pixels.size(); ++r)
        for (std::size_t c = 0; c < cols; ++c)
            a[r][c] = pixels[r][c] == '1';
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    EXPECT_EQ(pbm_writepbm(f, a, cols, pixels.size(), plain), 0);
    std::fclose(f);
    std::string s(data, size);
    std::free(data);
    pm_freearray(a, pixels.size());
    return s;
}

TEST(PbmWriter, RawPacksLeftmostPixelIntoHighBit) {
    EXPECT_EQ(write_pbm({"0000111111110000"}, 0), std::string("P4\n16 1\n\x0F\xF0", 10));
    // Every bit position, so a wrong bit order in the packer shows.
    EXPECT_EQ(write_pbm({"1000000001000000", "0010000000010000", "0000100000000100", "0000001000000001"}, 0),
              std::string("P4\n16 4\n\x80\x40\x20\x10\x08\x04\x02\x01", 16));
}

TEST(PbmWriter, RawPadsAPartialLastByteWithZeros) {
    EXPECT_EQ(write_pbm({"1111111111", "0000000001"}, 0), std::string("P4\n10 2\n\xFF\xC0\x00\x40", 12));
}

TEST(PbmWriter, PlainBreaksLinesAfterSeventyDigitsAndAtRowEnd) {
    std::string row;
    for (int i = 0; i < 160; ++i)
        row.push_back(i % 3 == 0 ? '1' : '0');
    const std::string expected = "P1\n160 2\n" + row.substr(0, 70) + "\n" + row.substr(70, 70) + "\n" +
                                 row.substr(140) + "\n" + row.substr(0, 70) + "\n" + row.substr(70, 70) +
                                 "\n" + row.substr(140) + "\n";
    EXPECT_EQ(write_pbm({row, row}, 1), expected);
    EXPECT_EQ(write_pbm({"0110"}, 1), "P1\n4 1\n0110\n");
    const std::string exact(70, '1');
    EXPECT_EQ(write_pbm({exact}, 1), "P1\n70 1\n" + exact + "\n");
}

TEST(PbmWriter, PlainLinesAcrossTheOutputBufferBoundary) {
    // At these sizes a line of 70 digits and its newline meet the end of the
    // 64 KiB output buffer exactly (the sanitizers catch a write past it).
    for (const auto& [cols, rows] : {std::pair<std::size_t, std::size_t>{29 * 8, 600}, {137 * 8, 118}}) {
        std::vector<std::string> pixels(rows, std::string(cols, '0'));
        std::string expected = "P1\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n";
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < cols; ++c)
                pixels[r][c] = (r * 7 + c * 3) % 5 < 2 ? '1' : '0';
            for (std::size_t c = 0; c < cols; c += 70)
                expected += pixels[r].substr(c, 70) + "\n";
        }
        EXPECT_TRUE(write_pbm(pixels, 1) == expected) << cols << " x " << rows;
    }
}

TEST(PbmWriter, TheSizeIsKnownBeforeThePicture) {
    // Widths about a byte and a plain line, both kinds, and no rows.
    for (const std::size_t cols : {1, 7, 8, 9, 69, 70, 71, 140, 141, 720})
        for (const std::size_t rows : {0, 1, 3, 10})
            for (const int plain : {0, 1}) {
                const std::vector<std::string> pixels(rows, std::string(cols, '1'));
                const std::size_t written = rows == 0 ? 3 + std::to_string(cols).size() + 3 : write_pbm(pixels, plain).size();
                EXPECT_EQ(pbm_bytes(cols, rows, plain), written) << cols << " x " << rows << " plain " << plain;
            }
    // Past what any picture holds, without overflow: "P4\n262136 65534\n".
    EXPECT_EQ(pbm_bytes(262136, 65534, 0), 16u + 32767ull * 65534);
    EXPECT_EQ(pbm_bytes(262136, 65534, 1), 16u + (262136ull + 3745) * 65534);
}

TEST(PbmWriter, EmptyImageIsJustTheHeader) {
    unsigned char** a = pm_allocarray(16, 0, 1);
    ASSERT_NE(a, nullptr);
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    EXPECT_EQ(pbm_writepbm(f, a, 16, 0, 0), 0);
    std::fclose(f);
    EXPECT_EQ(std::string(data, size), "P4\n16 0\n");
    std::free(data);
    pm_freearray(a, 0);
}

TEST(PbmWriter, ReportsAFailedWrite) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    unsigned char** a = pm_allocarray(8, 1, 1);
    for (int c = 0; c < 8; ++c)
        a[0][c] = 1;
    EXPECT_EQ(pbm_writepbm(full, a, 8, 1, 0), -1);
    pm_freearray(a, 1);
    std::fclose(full);
}

TEST(AllocArray, RowsAreDisjointAndFollowTheIndex) {
    const std::size_t rows = 5;
    const std::size_t cols = 24;
    unsigned char** a = pm_allocarray(cols, rows, 1);
    ASSERT_NE(a, nullptr);
    // The first row begins after the row pointers, and each row ends where
    // the next begins.
    EXPECT_GE(reinterpret_cast<std::uintptr_t>(a[0]), reinterpret_cast<std::uintptr_t>(a + rows));
    for (std::size_t r = 0; r + 1 < rows; ++r)
        EXPECT_EQ(a[r + 1] - a[r], static_cast<std::ptrdiff_t>(cols)) << "row " << r;
    pm_freearray(a, rows);
}

TEST(AllocArray, RowsOfWholeWordsStartEightByteAligned) {
    // An odd number of pointers ends 4 mod 8 on a 32-bit target; the pixels
    // must still start on a multiple of 8.
    for (std::size_t rows : {1, 2, 3, 7, 33}) {
        for (std::size_t cols : {8, 16, 72}) {
            unsigned char** a = pm_allocarray(cols, rows, 1);
            ASSERT_NE(a, nullptr);
            for (std::size_t r = 0; r < rows; ++r)
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a[r]) % 8, 0u)
                    << rows << " rows of " << cols << ", row " << r;
            pm_freearray(a, rows);
        }
    }
}

TEST(AllocArray, ArraysOfEverySizeClassAreWholeAndSeparate) {
    // Sizes on both sides of the points where the allocation changes kind:
    // small blocks, populated mappings, huge-page mappings from 1 MiB, and
    // huge pages with a tail of small pages (three rows of each).
    for (std::size_t cols : {std::size_t{1} << 10, std::size_t{20} << 10, std::size_t{100} << 10,
                             std::size_t{340} << 10, std::size_t{350} << 10, std::size_t{750} << 10,
                             std::size_t{1} << 20}) {
        const std::size_t rows = 3;
        unsigned char** a = pm_allocarray(cols, rows, 1);
        ASSERT_NE(a, nullptr) << cols;
        for (std::size_t r = 0; r < rows; ++r)
            std::memset(a[r], static_cast<int>(r + 1), cols);
        for (std::size_t r = 0; r < rows; ++r) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a[r]) % 8, 0u);
            EXPECT_EQ(a[r][0], r + 1) << cols;
            EXPECT_EQ(a[r][cols - 1], r + 1) << cols;
        }
        pm_freearray(a, rows);
    }
}

// The process's mappings, read without allocating (an allocation could
// change them), the heap's line left out.
std::string mappings(char (&buffer)[1 << 16]) {
    const int fd = open("/proc/self/maps", O_RDONLY);
    std::size_t used = 0;
    ssize_t n;
    while (fd >= 0 && used < sizeof buffer && (n = read(fd, buffer + used, sizeof buffer - used)) > 0)
        used += static_cast<std::size_t>(n);
    if (fd >= 0)
        close(fd);
    std::string lines;
    for (std::size_t at = 0; at < used;) {
        std::size_t end = at;
        while (end < used && buffer[end] != '\n')
            ++end;
        const std::string line(buffer + at, end - at);
        if (line.find("[heap]") == std::string::npos)
            lines += line + "\n";
        at = end + 1;
    }
    return lines;
}

TEST(AllocArray, GivesBackExactlyWhatItMapped) {
#ifdef TESSLY_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocator keeps the memory it maps";
#endif
    // Every size class: malloc'd, mapped and populated, mapped on huge pages
    // and populated, mapped on huge pages with a tail of small pages, and
    // mapped on huge pages and populated step by step.
    for (std::size_t cols : {std::size_t{1} << 10, std::size_t{40} << 10, std::size_t{300} << 10,
                             std::size_t{350} << 10, std::size_t{750} << 10, std::size_t{3} << 20,
                             std::size_t{40} << 20}) {
        static char before_buffer[1 << 16];
        static char after_buffer[1 << 16];
        pm_freearray(pm_allocarray(cols, 1, 1), 1); // anything done once, done
        const std::string before = mappings(before_buffer);
        unsigned char** a = pm_allocarray(cols, 3, 1);
        ASSERT_NE(a, nullptr);
        pm_populate_rows(a, 3, 0, 3);
        a[2][cols - 1] = 1;
        pm_freearray(a, 3);
        EXPECT_EQ(mappings(after_buffer), before) << cols << " columns";
    }
}

TEST(AllocArray, TouchesALargeArrayOnlyWhereAsked) {
#ifdef TESSLY_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocator has its own policy";
#endif
    // A 1 GiB array costs no resident memory until rows are populated or
    // written, and then about what they hold.
    const auto resident_kib = [] {
        char text[256] = "";
        const int fd = open("/proc/self/statm", O_RDONLY);
        const ssize_t n = fd >= 0 ? read(fd, text, sizeof text - 1) : 0;
        if (fd >= 0)
            close(fd);
        text[n > 0 ? n : 0] = '\0';
        long size = 0, pages = 0;
        std::sscanf(text, "%ld %ld", &size, &pages);
        return pages * (sysconf(_SC_PAGESIZE) / 1024);
    };
    const std::size_t cols = std::size_t{1} << 20;
    const std::size_t rows = 1024;
    const long start = resident_kib();
    unsigned char** a = pm_allocarray(cols, rows, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_LT(resident_kib() - start, 8 * 1024) << "allocated";
    pm_populate_rows(a, rows, 0, 4);
    std::memset(a[0], 1, 4 * cols);
    EXPECT_LT(resident_kib() - start, 16 * 1024) << "four rows of 1 MiB populated and written";
    pm_freearray(a, rows);
}

TEST(AllocArray, RefusesSizesThatWrap) {
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    struct {
        const char* name;
        std::size_t cols, rows, elsize;
    } cases[] = {
        {"columns times element size", max / 2, 1, 4},
        {"row pointers", 3, max / 2, 1},
        {"rows times row size", max / 2, 3, 1},
        {"rows times row size, large element", 1 << 20, 1 << 20, 1 << 30},
        {"pointers plus pixels", max - 8, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pm_allocarray(c.cols, c.rows, c.elsize), nullptr) << c.name;
}

TEST(ReadLittleShort, ReadsSignedValuesAndReportsTheEnd) {
    const std::string data("\x34\x12\xFF\xFF\x00\x80\x7F", 7);
    std::FILE* f = fmemopen(const_cast<char*>(data.data()), data.size(), "rb");
    short s = 0;
    ASSERT_EQ(pm_readlittleshort(f, &s), 0);
    EXPECT_EQ(s, 0x1234);
    ASSERT_EQ(pm_readlittleshort(f, &s), 0);
    EXPECT_EQ(s, -1);
    ASSERT_EQ(pm_readlittleshort(f, &s), 0);
    EXPECT_EQ(s, -32768);
    EXPECT_EQ(pm_readlittleshort(f, &s), -1);
    std::fclose(f);
}

} // namespace
