// tessly-thumbnailer: the thumbnail's size and greys in process, and the
// program as a file manager runs it: the PNG it writes, and nothing at all
// for a file it refuses.
#include <gtest/gtest.h>

#include <dirent.h>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "conversion_limits.h"
#include "harness.h"
#include "png_reader.h"
#include "thumbnail.h"

namespace {

struct made {
    int status = -1;
    std::string message;
    thumbnail t;
};

made make(const bytes& file, std::uint64_t size, std::uint64_t max_pixels = batch_max_pixels) {
    made m;
    m.status = make_thumbnail_bytes(file.data(), file.size(), size, max_pixels, &m.t, &m.message);
    return m;
}

// The reference: tessly -d's picture, every row written twice, shown
// smaller with each of its rows of weight 1.
std::vector<unsigned char> reduced_double_height(const bytes& file, std::uint64_t size) {
    const conversion c = convert_bytes(file, convert_flags{0, 1, 0});
    EXPECT_TRUE(c.ok) << c.error;
    std::size_t at = 0;
    for (int lines = 0; lines < 2; ++lines)
        at = c.out.find('\n', at) + 1;
    int cols = 0, rows = 0;
    std::sscanf(c.out.c_str(), "P4 %d %d", &cols, &rows);
    std::uint64_t fit_cols = 0, fit_rows = 0;
    pm_fit_size(static_cast<std::uint64_t>(cols), static_cast<std::uint64_t>(rows), size, size, &fit_cols, &fit_rows);
    pm_view v;
    EXPECT_EQ(pm_view_begin(&v, static_cast<std::size_t>(cols), static_cast<std::uint64_t>(rows), fit_cols, fit_rows),
              0);
    std::vector<unsigned char> grey(fit_cols * fit_rows), pixels(static_cast<std::size_t>(cols));
    std::size_t done = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x)
            pixels[static_cast<std::size_t>(x)] =
                (static_cast<unsigned char>(c.out[at + static_cast<std::size_t>(y * (cols / 8) + x / 8)]) >>
                 (7 - x % 8)) & 1;
        done += static_cast<std::size_t>(pm_view_row(&v, pixels.data(), 1, grey.data() + done * fit_cols));
    }
    EXPECT_EQ(done, fit_rows);
    return grey;
}

bitmap uniform(int h, int w, const std::vector<unsigned char>& row_bytes) {
    bitmap bm;
    bm.h = h;
    bm.w = w;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bm.data.push_back(row_bytes[static_cast<std::size_t>(y) % row_bytes.size()]);
    return bm;
}

TEST(Thumbnail, FitsTheBoxWithThePcwsProportionsAndIsNeverEnlarged) {
    struct {
        int h, w;
        std::uint64_t size, cols, rows;
    } cases[] = {
        {256, 90, 128, 128, 91},   // the PCW screen, 720 x 512 as shown
        {256, 90, 256, 256, 182},
        {256, 90, 720, 720, 512},  // exactly its size
        {256, 90, 1024, 720, 512}, // never enlarged
        {8192, 90, 256, 11, 256},  // the largest area, 720 x 16384 as shown
        {1000, 1, 128, 1, 128},    // 8 x 2000: at least one pixel across
        {1, 200, 64, 64, 1},       // 1600 x 2: at least one row
        {1, 1, 1, 1, 1},
    };
    std::mt19937 rng(26);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + " rows of " + std::to_string(c.w) + " bytes in " + std::to_string(c.size));
        const bitmap bm = random_bitmap(rng, c.h, c.w);
        const bytes file = mda_file(c.h, c.w, '1', encode_row_packets(bm, &rng));
        const made m = make(file, c.size);
        ASSERT_EQ(m.status, 0) << m.message;
        EXPECT_EQ(m.t.cols, c.cols);
        EXPECT_EQ(m.t.rows, c.rows);
        // Rows of weight 2 give what tessly -d's doubled rows give.
        EXPECT_TRUE(m.t.grey == reduced_double_height(file, c.size));
    }
}

TEST(Thumbnail, EachPixelIsTheAverageLightOfWhatItCovers) {
    // Whole greys: white, black, a fine checkerboard (half the light, 188),
    // and a white row over two black ones in one pixel (a third of the light).
    struct {
        const char* name;
        bitmap bm;
        std::uint64_t size;
        int grey;
    } cases[] = {
        {"white", uniform(4, 2, {0xFF}), 4, 255},
        {"black", uniform(4, 2, {0x00}), 4, 0},
        // 16 x 4 rows, 16 x 8 as shown, in 8 x 4: each pixel one white and
        // one black source pixel of one row.
        {"checkerboard", uniform(4, 2, {0xAA, 0x55}), 8, 188},
        {"a third", uniform(3, 1, {0xFF, 0x00, 0x00}), 1, pm_srgb8_of_light(1, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const made m = make(mda_file(c.bm.h, c.bm.w, '0', encode_byte_runs(c.bm)), c.size);
        ASSERT_EQ(m.status, 0) << m.message;
        ASSERT_FALSE(m.t.grey.empty());
        EXPECT_EQ(std::set<unsigned char>(m.t.grey.begin(), m.t.grey.end()),
                  std::set<unsigned char>{static_cast<unsigned char>(c.grey)});
    }
}

TEST(Thumbnail, RefusesWhatTesslyRefusesAndPicturesPastTheLimit) {
    struct {
        const char* name;
        bytes file;
        std::uint64_t max_pixels;
        const char* message;
    } cases[] = {
        {"empty", {}, batch_max_pixels, "Not a .MDA file\n"},
        {"lower-case magic", mda_header(1, 1, '0', ".mda"), batch_max_pixels, "Not a .MDA file\n"},
        {"negative height", mda_header(-3, 1), batch_max_pixels,
         "Invalid image dimensions in MDA file (-3 rows of 1 bytes)\n"},
        {"cut short", mda_file(2, 1, '0', {0x12}), batch_max_pixels, "Unexpected end of MDA file\n"},
        {"no rows", mda_file(0, 4, '0', {}), batch_max_pixels, "Cannot write a picture with no rows as PNG\n"},
        // Counted as shown, every row twice: the limit -d meets.
        {"a hostile header", mda_header(32767, 32767), batch_max_pixels,
         "Picture too large: 262136 x 65534 pixels, more than the limit of 67108864 pixels\n"},
        {"one pixel past", mda_header(2, 1), 31, "Picture too large: 8 x 4 pixels, more than the limit of 31 pixels\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const made m = make(c.file, 128, c.max_pixels);
        EXPECT_EQ(m.status, -1);
        EXPECT_EQ(m.message, c.message);
    }
    EXPECT_EQ(make(mda_file(2, 1, '0', {0x12, 0x34}), 128, 32).status, 0);
}

// The names in a folder.
std::set<std::string> listing(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::string fresh_folder() {
    char path[] = "/tmp/tessly-thumbnailer-test-XXXXXX";
    if (mkdtemp(path) == nullptr)
        std::abort();
    return path;
}

TEST(ThumbnailerProcess, WritesTheThumbnailAsAGreyPng) {
    std::mt19937 rng(27);
    const bitmap bm = random_bitmap(rng, 256, 90);
    const bytes file = mda_file(256, 90, '0', encode_byte_runs(bm));
    const std::string folder = fresh_folder();
    // As a sandbox hands it over: no extension.
    const std::string in = folder + "/file-to-thumbnail";
    ASSERT_TRUE(write_file(in, file));
    const process_result r = run_program(THUMBNAILER_BIN, {"-s", "128", in, folder + "/out.png"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    const decoded_png d = decode_png(read_file(folder + "/out.png"));
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.depth, 8);
    EXPECT_EQ(d.width, 128u);
    EXPECT_EQ(d.height, 91u);
    EXPECT_EQ(d.phys, "");
    const made m = make(file, 128);
    EXPECT_TRUE(d.rows == std::string(m.t.grey.begin(), m.t.grey.end()));
    // Nothing else is left in the folder; the file's mode is a new file's.
    EXPECT_EQ(listing(folder), (std::set<std::string>{"file-to-thumbnail", "out.png"}));
    struct stat st;
    ASSERT_EQ(stat((folder + "/out.png").c_str(), &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    // A thumbnail that is there already is replaced; -- ends the options.
    ASSERT_TRUE(write_file(folder + "/-old.png", bytes(3, 'x')));
    const process_result replaced = run_program(THUMBNAILER_BIN, {"-s", "1024", "--", in, folder + "/-old.png"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(decode_png(read_file(folder + "/-old.png")).width, 720u);
    std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(ThumbnailerProcess, ARefusedFileWritesNothing) {
    const std::string folder = fresh_folder();
    const bytes sample = mda_file(4, 2, '0', {0xFF, 0x08});
    // A big picture of few bytes: 32767 bytes a row, 129 rows, all white,
    // 262136 x 258 = 67.6 million pixels as shown, just past the default.
    bytes white;
    for (std::uint64_t left = std::uint64_t{32767} * 129; left != 0; left -= left < 256 ? left : 256)
        white.insert(white.end(), {0xFF, static_cast<unsigned char>(left < 256 ? left : 0)});
    const bytes big = mda_file(129, 32767, '0', white);
    struct {
        const char* name;
        bytes file;
        std::vector<std::string> args; // IN, OUT and FOLDER stand for the paths
        std::vector<std::string> environment;
        std::string err;
    } cases[] = {
        {"not a picture", bytes(200, 'x'), {"-s", "128", "IN", "OUT"}, {}, "Not a .MDA file"},
        {"cut short", mda_file(4, 2, '0', {0xFF}), {"-s", "128", "IN", "OUT"}, {}, "Unexpected end of MDA file"},
        {"a hostile header", mda_header(32767, 32767), {"-s", "128", "IN", "OUT"}, {},
         "Picture too large: 262136 x 65534 pixels, more than the limit of 67108864 pixels"},
        {"past the default limit", big, {"-s", "256", "IN", "OUT"}, {},
         "Picture too large: 262136 x 258 pixels, more than the limit of 67108864 pixels"},
        {"past the environment's limit", sample, {"-s", "128", "IN", "OUT"}, {"TESSLY_MAX_PIXELS=63"},
         "Picture too large: 16 x 8 pixels, more than the limit of 63 pixels"},
        {"a limit that is no number", sample, {"-s", "128", "IN", "OUT"}, {"TESSLY_MAX_PIXELS=lots"},
         "TESSLY_MAX_PIXELS must be a whole number of pixels (0 for no limit), not \"lots\""},
        {"no such input", sample, {"-s", "128", "FOLDER/missing", "OUT"}, {},
         "FOLDER/missing: No such file or directory"},
        {"no such folder", sample, {"-s", "128", "IN", "FOLDER/no/x.png"}, {},
         "FOLDER/no/x.png: No such file or directory"},
        {"a folder for output", sample, {"-s", "128", "IN", "FOLDER"}, {}, "FOLDER: Is a directory"},
        {"no size", sample, {"IN", "OUT"}, {}, "the size (-s SIZE) is missing"},
        {"size 0", sample, {"-s", "0", "IN", "OUT"}, {}, "-s takes a size from 1 to 16384 pixels, not 0"},
        {"size too large", sample, {"-s", "16385", "IN", "OUT"}, {},
         "-s takes a size from 1 to 16384 pixels, not 16385"},
        {"no output", sample, {"-s", "128", "IN"}, {}, "an input and an output are needed"},
        {"an option after --", sample, {"-s", "128", "--", "IN", "OUT", "-s"}, {}, "more than an input and an output"},
        {"an unknown option", sample, {"-x", "-s", "128", "IN", "OUT"}, {}, "unknown option -x"},
    };
    const std::string in = folder + "/in", out = folder + "/out.png";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_file(in, c.file));
        std::vector<std::string> args;
        for (std::string a : c.args) {
            if (a == "IN" || a == "OUT")
                a = a == "IN" ? in : out;
            else if (a.rfind("FOLDER", 0) == 0)
                a = folder + a.substr(6);
            args.push_back(a);
        }
        process_options opt;
        opt.environment = c.environment;
        const process_result r = run_program(THUMBNAILER_BIN, args, opt);
        EXPECT_EQ(r.status, 1);
        // The message's first line, with the paths named as above; a
        // mistake of the command line is followed by the usage line.
        std::string err = r.err.substr(0, r.err.find('\n') + 1);
        for (const auto& [path, name] : {std::pair{out, "OUT"}, {in, "IN"}, {folder, "FOLDER"}})
            for (std::size_t at; (at = err.find(path)) != std::string::npos;)
                err.replace(at, path.size(), name);
        EXPECT_EQ(err, "tessly-thumbnailer: " + c.err + "\n");
        const bool usage = r.err.find("\nUsage: tessly-thumbnailer -s SIZE [ -- ] input output\n") != std::string::npos;
        EXPECT_EQ(usage, c.args.size() != 4 || c.args[0] != "-s" || c.err.rfind("-s takes", 0) == 0);
        // Nothing written, nothing left behind.
        EXPECT_EQ(listing(folder), std::set<std::string>{"in"});
    }
    // A thumbnail already there stays as it was after a refusal.
    ASSERT_TRUE(write_file(in, mda_file(4, 2, '0', {0xFF})));
    ASSERT_TRUE(write_file(out, bytes(5, 'k')));
    EXPECT_EQ(run_program(THUMBNAILER_BIN, {"-s", "128", in, out}).status, 1);
    EXPECT_EQ(read_file(out), "kkkkk");
    // TESSLY_MAX_PIXELS=0 lifts the default: the big picture in 256 x 1.
    ASSERT_TRUE(write_file(in, big));
    process_options unlimited;
    unlimited.environment = {"TESSLY_MAX_PIXELS=0"};
    const process_result r = run_program(THUMBNAILER_BIN, {"-s", "256", in, folder + "/big.png"}, unlimited);
    EXPECT_EQ(r.status, 0) << r.err;
    const decoded_png d = decode_png(read_file(folder + "/big.png"));
    EXPECT_EQ(d.width, 256u);
    EXPECT_EQ(d.height, 1u);
    EXPECT_EQ(d.rows, std::string(256, '\xFF'));
    std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(ThumbnailerProcess, UsageAndVersion) {
    const process_result help = run_program(THUMBNAILER_BIN, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tessly-thumbnailer -s SIZE [ -- ] input output\n"), std::string::npos);
    EXPECT_EQ(run_program(THUMBNAILER_BIN, {"-h"}).out, help.out);
    EXPECT_EQ(run_program(THUMBNAILER_BIN, {"--version"}).out,
              "tessly-thumbnailer v" TESSLY_VERSION ", Copyright (c) 2026 the tessly authors\n");
}

} // namespace
