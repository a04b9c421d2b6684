// The PNG writer and tessly-png: a PNG's structure, checked chunk by chunk
// and inflated here, holds exactly the pixels of tessly's PBM.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "png_reader.h"
#include "tessly_png.h"

namespace {

// The rows of a raw PBM, after its header.
std::string pbm_rows(const std::string& pbm) {
    // Only the first two newlines end header lines; a later 0x0A byte may be pixel data, so the
    // search stops there. When a newline is missing, npos + 1 wraps to 0, and the result can be
    // the whole string, header included, instead of an exception.
    std::size_t at = 0;
    for (int lines = 0; lines < 2; ++lines)
        at = pbm.find('\n', at) + 1;
    return pbm.substr(at);
}

TEST(PngWriter, HoldsTesslysPixelsForEveryOptionAndSize) {
    // The fixed seed makes a failure repeatable. All sizes draw from this one generator in turn,
    // so a size inserted in the table changes the bitmaps of those after it.
    std::mt19937 rng(11);
    struct {
        const char* name;
        int h, w;
    } sizes[] = {{"one byte", 1, 1}, {"PCW screen", 256, 90}, {"a wide row", 3, 4000},
                 // Noise that deflate cannot shrink: several IDAT chunks.
                 {"many chunks", 300, 512}};
    for (const auto& s : sizes) {
        bitmap bm = random_bitmap(rng, s.h, s.w);
        if (std::string(s.name) == "many chunks")
            for (unsigned char& b : bm.data)
                b = static_cast<unsigned char>(rng());
        const bytes file = mda_file(s.h, s.w, '1', encode_row_packets(bm));
        for (int options = 0; options < 4; ++options) {
            // Bit 0 of options sets the second flag and bit 1 the third, so 0 to 3 cover every
            // pairing of the two; options 2, for example, gives {0, 0, 1}.
            const convert_flags f{0, options & 1, (options >> 1) & 1};
            SCOPED_TRACE(std::string(s.name) + ", options " + std::to_string(options));
            pm_bytes_result r;
            ASSERT_EQ(convert_mda_png_bytes(file.data(), file.size(), f, 0, &r), 0) << r.message;
            const decoded_png d = decode_png(std::string(r.output.begin(), r.output.end()));
            ASSERT_EQ(d.error, "");
            // s.w counts bytes of eight pixels: the PCW screen's 90 becomes 720 pixels. Its 256
            // rows stay 256, or become 512 with double_height.
            EXPECT_EQ(d.width, 8u * s.w);
            EXPECT_EQ(d.height, static_cast<std::uint32_t>(f.double_height ? 2 * s.h : s.h));
            EXPECT_TRUE(d.rows == pbm_rows(reference_pbm(bm, f))) << "pixels differ";
            // The PCW's tall pixels recorded right after IHDR, 2 per unit
            // across and 1 down, unit unknown; square with -d, no chunk.
            if (f.double_height) {
                EXPECT_EQ(d.phys, "");
            } else {
                // The explicit length 9 (two four-byte numbers and the unit byte) is needed
                // because the literal starts with a zero byte; without it the string would be
                // empty.
                EXPECT_EQ(d.phys, std::string("\0\0\0\x02\0\0\0\x01\0", 9));
                EXPECT_TRUE(d.phys_after_ihdr);
            }
            if (std::string(s.name) == "many chunks") {
                EXPECT_GT(d.idat_chunks, 1);
            }
        }
    }
}

TEST(PngWriter, WidthsThatAreNoWholeNumberOfBytes) {
    // None of these is a multiple of 8, so the last byte of each row is partly padding: 7 columns
    // leave one spare bit, 9 leave seven.
    for (std::size_t cols : {1, 7, 9, 13, 70}) {
        unsigned char** a = pm_allocarray(cols, 2, 1);
        std::string expected;
        for (std::size_t r = 0; r < 2; ++r) {
            for (std::size_t c = 0; c < cols; ++c)
                a[r][c] = static_cast<unsigned char>((c + r) % 3 == 0);
            // Packs a row with the leftmost pixel in the highest bit and zeros past the last
            // column. With 9 columns, row 0 has ones at columns 0, 3 and 6 and packs to 0x92 0x00;
            // row 1 has them at 2, 5 and 8 and packs to 0x24 0x80.
            for (std::size_t c = 0; c < cols; c += 8) {
                unsigned b = 0;
                for (std::size_t k = 0; k < 8; ++k)
                    b = (b << 1) | (c + k < cols ? a[r][c + k] : 0u);
                expected.push_back(static_cast<char>(b));
            }
        }
        char* data = nullptr;
        std::size_t size = 0;
        // open_memstream brings data and size up to date only on a flush or close, so fclose must
        // come before they are read. The buffer then belongs to the caller, who frees it once the
        // string has copied it.
        std::FILE* f = open_memstream(&data, &size);
        EXPECT_EQ(pm_writepng(f, a, cols, 2, 0), 0);
        std::fclose(f);
        const decoded_png d = decode_png(std::string(data, size));
        std::free(data);
        pm_freearray(a, 2);
        EXPECT_EQ(d.error, "") << cols;
        EXPECT_EQ(d.width, cols);
        EXPECT_TRUE(d.rows == expected) << cols << " columns";
    }
}

TEST(PngWriter, GreyImagesHoldEveryByteWithSquarePixels) {
    std::mt19937 rng(12);
    for (std::size_t cols : {1, 3, 128, 70000}) {
        // The widest image gets two rows, which keeps it at 140000 bytes.
        const std::size_t rows = cols > 1000 ? 2 : 5;
        std::string grey(cols * rows, '\0');
        for (char& g : grey)
            g = static_cast<char>(rng());
        char* data = nullptr;
        std::size_t size = 0;
        std::FILE* f = open_memstream(&data, &size);
        EXPECT_EQ(pm_writepng_grey(f, reinterpret_cast<const unsigned char*>(grey.data()), cols, rows), 0);
        std::fclose(f);
        const decoded_png d = decode_png(std::string(data, size));
        std::free(data);
        EXPECT_EQ(d.error, "") << cols;
        EXPECT_EQ(d.depth, 8);
        EXPECT_EQ(d.width, cols);
        EXPECT_EQ(d.height, rows);
        EXPECT_EQ(d.phys, "");
        EXPECT_TRUE(d.rows == grey) << cols << " columns";
    }
    const unsigned char one = 7;
    // errno is cleared first, so that a value left by an earlier call cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(pm_writepng_grey(stdout, &one, 0, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    // /dev/full opens normally but fails writes with ENOSPC. A one-pixel PNG fits in stdio's
    // buffer, so the error appears only on a flush: the writer must flush before it returns to be
    // able to report -1.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    errno = 0;
    EXPECT_EQ(pm_writepng_grey(full, &one, 1, 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    std::fclose(full);
}

TEST(PngWriter, RefusesWhatPngCannotHoldAndReportsFailedWrites) {
    pm_bytes_result r;
    const bytes no_rows = mda_file(0, 4, '0', {});
    EXPECT_EQ(convert_mda_png_bytes(no_rows.data(), no_rows.size(), {}, 0, &r), -1);
    // The library's message ends in a newline and names no program; the process test below expects
    // the same text after "tessly-png: ".
    EXPECT_EQ(r.message, "Cannot write a picture with no rows as PNG\n");

    unsigned char** a = pm_allocarray(8, 1, 1);
    std::memset(a[0], 1, 8);
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    errno = 0;
    EXPECT_EQ(pm_writepng(full, a, 8, 1, 1), -1);
    EXPECT_EQ(errno, ENOSPC);
    std::fclose(full);
    pm_freearray(a, 1);
}

TEST(PngProcess, SameInputOptionsAndMessagesAsTessly) {
    const bytes file = mda_file(2, 3, '0', {0xF0, 0x00, 0x02, 0x0F, 0xFF, 0x03});
    const std::string path = temp_file(as_string(file));
    // The first list spells out its type because the loop deduces the element type from it; a bare
    // braced list there would not compile.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{path}, {"-d", path}, {path, "-i"}, {"-a", "-d", "-i", path}}) {
        SCOPED_TRACE(shown(args));
        const process_result r = run_program(PNG_BIN, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const decoded_png d = decode_png(r.out);
        EXPECT_EQ(d.error, "");
        // -a has no effect on a PNG: compare with tessly's raw form.
        std::vector<std::string> raw_args;
        for (const std::string& a : args)
            if (a != "-a")
                raw_args.push_back(a);
        EXPECT_EQ(d.rows, pbm_rows(run_tessly(raw_args).out));
    }
    std::remove(path.c_str());

    // Cases with no arguments are fed through standard input. The second promises two rows of one
    // byte but supplies a single body byte, so it runs out of data.
    struct {
        std::vector<std::string> args;
        std::string input, err;
    } failures[] = {
        {{}, "", "tessly-png: Not a .MDA file\n"},
        {{}, as_string(mda_file(2, 1, '0', {0x12})), "tessly-png: Unexpected end of MDA file\n"},
        {{}, as_string(mda_file(0, 1, '0', {})), "tessly-png: Cannot write a picture with no rows as PNG\n"},
        {{"/no/such.mda"}, "", "tessly-png: /no/such.mda: No such file or directory\n"},
    };
    for (const auto& c : failures) {
        process_options opt;
        opt.input = c.input;
        const process_result r = run_program(PNG_BIN, c.args, opt);
        EXPECT_EQ(r.status, 1);
        // A failed run must leave standard output empty, with no partial PNG.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    const process_result help = run_program(PNG_BIN, {"--help"});
    EXPECT_EQ(help.status, 0);
    // The usage line shows the path the program was run by, while the error and version texts use
    // the fixed name tessly-png.
    EXPECT_NE(help.out.find("Usage: " PNG_BIN " [ -d ] [ -i ] [ -- ] [ infile ]\n"), std::string::npos);
    EXPECT_EQ(run_program(PNG_BIN, {"--version"}).out,
              "tessly-png v" TESSLY_VERSION ", Copyright (c) 2026 the tessly authors\n");
}

} // namespace
