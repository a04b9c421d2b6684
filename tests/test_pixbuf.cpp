// The gdk-pixbuf loader as programs meet it: through gdk-pixbuf itself,
// which finds the module in the cache that GDK_PIXBUF_MODULE_FILE names
// and knows MDA files by the types of the MIME database in XDG_DATA_DIRS
// (tests/check_pixbuf_loader.sh sets up both). Every picture must hold the
// pixels of tessly -d; every refusal must be a GError, a hostile header's
// as soon as the header has come.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "harness.h"

namespace {

bytes read_sample(const char* name) {
    std::ifstream in(std::string(EXAMPLES_DIR) + "/" + name, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What tessly -d makes of a file, as RGB rows: white 255, black 0.
struct rgb_picture {
    int width = 0, height = 0;
    std::string rgb; // width x 3 bytes a row
};

rgb_picture expected_pixels(const bytes& file) {
    const conversion c = convert_bytes(file, convert_flags{0, 1, 0});
    rgb_picture p;
    std::string pixels;
    EXPECT_TRUE(c.ok) << c.error;
    EXPECT_TRUE(pbm_pixels(c.out, &p.width, &p.height, &pixels));
    for (char black : pixels)
        p.rgb.append(3, black ? '\0' : '\xFF');
    return p;
}

rgb_picture pixels_of(GdkPixbuf* pixbuf) {
    rgb_picture p;
    EXPECT_EQ(gdk_pixbuf_get_colorspace(pixbuf), GDK_COLORSPACE_RGB);
    EXPECT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 3);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(pixbuf));
    EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf), 8);
    p.width = gdk_pixbuf_get_width(pixbuf);
    p.height = gdk_pixbuf_get_height(pixbuf);
    const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
    const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    for (int y = 0; y < p.height; ++y)
        p.rgb.append(reinterpret_cast<const char*>(px) + static_cast<std::size_t>(y) * stride,
                     3 * static_cast<std::size_t>(p.width));
    return p;
}

bool same(const rgb_picture& a, const rgb_picture& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

// The outcome of a GdkPixbufLoader fed the file in pieces of `piece`
// bytes: the picture, or the first error and whether it came while
// writing (before the whole file was given) or at close.
struct loaded {
    rgb_picture picture;
    std::string error;
    bool while_writing = false;
    std::size_t written = 0; // bytes given before an error
};

loaded load(const bytes& file, std::size_t piece, const char* mime_type = nullptr, int width = 0, int height = 0) {
    loaded l;
    GError* error = nullptr;
    GdkPixbufLoader* loader =
        mime_type != nullptr ? gdk_pixbuf_loader_new_with_mime_type(mime_type, &error) : gdk_pixbuf_loader_new();
    if (loader == nullptr) {
        l.error = error != nullptr ? error->message : "no loader";
        g_clear_error(&error);
        return l;
    }
    if (width != 0)
        gdk_pixbuf_loader_set_size(loader, width, height);
    for (std::size_t at = 0; at < file.size() && l.error.empty(); at += piece) {
        const std::size_t n = std::min(piece, file.size() - at);
        if (!gdk_pixbuf_loader_write(loader, file.data() + at, n, &error)) {
            l.error = error->message;
            l.while_writing = true;
            l.written = at + n;
            g_clear_error(&error);
        }
    }
    if (!gdk_pixbuf_loader_close(loader, l.error.empty() ? &error : nullptr) && l.error.empty()) {
        l.error = error != nullptr ? error->message : "closed without an error";
        g_clear_error(&error);
    }
    if (l.error.empty()) {
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf != nullptr)
            l.picture = pixels_of(pixbuf);
        else
            l.error = "no picture";
    }
    g_object_unref(loader);
    return l;
}

// A format's name (gdk-pixbuf hands over a copy).
std::string name_of(GdkPixbufFormat* format) {
    gchar* name = gdk_pixbuf_format_get_name(format);
    const std::string s = name;
    g_free(name);
    return s;
}

TEST(PixbufLoader, IsRegisteredForBothTypesAndExtensions) {
    GSList* formats = gdk_pixbuf_get_formats();
    GdkPixbufFormat* mda = nullptr;
    for (GSList* f = formats; f != nullptr; f = f->next)
        if (name_of(static_cast<GdkPixbufFormat*>(f->data)) == "mda")
            mda = static_cast<GdkPixbufFormat*>(f->data);
    g_slist_free(formats);
    ASSERT_NE(mda, nullptr) << "no format \"mda\" in the cache that GDK_PIXBUF_MODULE_FILE names";
    auto strings = [](gchar** v) {
        std::vector<std::string> s;
        for (gchar** p = v; *p != nullptr; ++p)
            s.push_back(*p);
        g_strfreev(v);
        return s;
    };
    EXPECT_EQ(strings(gdk_pixbuf_format_get_mime_types(mda)), (std::vector<std::string>{"image/x-mda", "image/x-mdp"}));
    EXPECT_EQ(strings(gdk_pixbuf_format_get_extensions(mda)), (std::vector<std::string>{"mda", "mdp"}));
    EXPECT_FALSE(gdk_pixbuf_format_is_writable(mda));
    EXPECT_FALSE(gdk_pixbuf_format_is_disabled(mda));
    gchar* license = gdk_pixbuf_format_get_license(mda);
    EXPECT_STREQ(license, "MIT");
    g_free(license);
}

TEST(PixbufLoader, BothSamplesHoldTesslysPixelsHoweverTheyCome) {
    for (const char* name : {"pcw-screen.mda", "pcw-screen.mdp"}) {
        SCOPED_TRACE(name);
        const bytes file = read_sample(name);
        const rgb_picture expected = expected_pixels(file);
        ASSERT_EQ(expected.width, 720);
        ASSERT_EQ(expected.height, 512);
        // Through GdkPixbufLoader, known by its bytes, in pieces of any size.
        for (std::size_t piece : {std::size_t{1}, std::size_t{131}, std::size_t{132}, std::size_t{4096}, file.size()}) {
            const loaded l = load(file, piece);
            EXPECT_EQ(l.error, "") << piece;
            EXPECT_TRUE(same(l.picture, expected)) << "in pieces of " << piece;
        }
        // From a file, the way most programs open one, under its own name
        // and under names that say nothing.
        for (const char* as : {name, "noname", "renamed.bin"}) {
            const std::string path = temp_named(as, file);
            GError* error = nullptr;
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
            ASSERT_NE(pixbuf, nullptr) << as << ": " << (error != nullptr ? error->message : "");
            EXPECT_TRUE(same(pixels_of(pixbuf), expected)) << as;
            g_object_unref(pixbuf);
            int width = 0, height = 0;
            GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
            ASSERT_NE(format, nullptr) << as;
            EXPECT_EQ(name_of(format), "mda");
            EXPECT_EQ(width, 720);
            EXPECT_EQ(height, 512);
            remove_temp_named(path);
        }
    }
}

TEST(PixbufLoader, EveryColumnOfEveryRowIsCopiedTheLastOneToo) {
    // The samples end in an all-black column, which a row copied a pixel
    // short would still show; here the last pixel changes from row to row.
    std::mt19937 rng(30);
    bitmap bm = random_bitmap(rng, 37, 5);
    for (int y = 0; y < bm.h; ++y) {
        unsigned char& last = bm.data[static_cast<std::size_t>(y) * 5 + 4];
        last = static_cast<unsigned char>((last & 0xFE) | (y % 2));
    }
    for (unsigned char revision : {'0', '1'}) {
        SCOPED_TRACE(revision);
        const bytes file =
            mda_file(bm.h, bm.w, revision, revision == '0' ? encode_byte_runs(bm) : encode_row_packets(bm));
        const loaded l = load(file, 64);
        EXPECT_EQ(l.error, "");
        EXPECT_TRUE(same(l.picture, expected_pixels(file)));
    }
}

// Asks, once the size is known, for a picture of `width` x `height`.
void ask_for_size(GdkPixbufLoader* loader, int, int, gpointer size) {
    const int* wh = static_cast<const int*>(size);
    gdk_pixbuf_loader_set_size(loader, wh[0], wh[1]);
}

TEST(PixbufLoader, AHostThatAsksForNoWidthOrNoHeightGetsNoPicture) {
    const bytes file = read_sample("pcw-screen.mda");
    for (const auto& size : {std::array<int, 2>{0, 512}, std::array<int, 2>{720, 0}, std::array<int, 2>{0, 0}}) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        g_signal_connect(loader, "size-prepared", G_CALLBACK(ask_for_size), const_cast<int*>(size.data()));
        GError* error = nullptr;
        EXPECT_FALSE(gdk_pixbuf_loader_write(loader, file.data(), file.size(), &error));
        ASSERT_NE(error, nullptr);
        EXPECT_STREQ(error->message, "No picture asked for (a size of 0)");
        g_clear_error(&error);
        gdk_pixbuf_loader_close(loader, nullptr);
        EXPECT_EQ(gdk_pixbuf_loader_get_pixbuf(loader), nullptr);
        g_object_unref(loader);
    }
}

TEST(PixbufLoader, ALoadAtASizeIsScaledByGdkPixbuf) {
    const loaded l = load(read_sample("pcw-screen.mda"), 4096, nullptr, 100, 71);
    EXPECT_EQ(l.error, "");
    EXPECT_EQ(l.picture.width, 100);
    EXPECT_EQ(l.picture.height, 71);
}

TEST(PixbufLoader, AHostileHeaderIsRefusedAsSoonAsItHasCome) {
    struct {
        const char* name;
        bytes header;
        const char* error;
    } cases[] = {
        {"the largest picture", mda_header(32767, 32767),
         "Picture too large: 262136 x 65534 pixels, more than the limit of 67108864 pixels"},
        {"just past the limit", mda_header(129, 32767),
         "Picture too large: 262136 x 258 pixels, more than the limit of 67108864 pixels"},
        {"a negative height", mda_header(-1, 2), "Invalid image dimensions in MDA file (-1 rows of 2 bytes)"},
        {"no width", mda_header(2, 0), "Invalid image dimensions in MDA file (2 rows of 0 bytes)"},
        {"no rows", mda_header(0, 90), "Cannot show a picture with no rows"},
        {"lower-case magic", mda_header(256, 90, '0', ".mda"), "Not a .MDA file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Given the loader by type, the header alone is refused when written.
        const loaded by_type = load(c.header, c.header.size(), "image/x-mda");
        EXPECT_EQ(by_type.error, c.error);
        EXPECT_TRUE(by_type.while_writing);
        // Known by its bytes (all but the lower-case magic), a first piece
        // of 4 KiB is refused when written, whatever would follow.
        if (c.header[1] == 'M') {
            bytes first = c.header;
            first.resize(4096, 0x00);
            const loaded sniffed = load(first, first.size());
            EXPECT_EQ(sniffed.error, c.error);
            EXPECT_TRUE(sniffed.while_writing);
        }
    }
}

TEST(PixbufLoader, DamagedFilesAreRefusedWithTesslysMessages) {
    bytes cut = read_sample("pcw-screen.mdp");
    cut.resize(cut.size() / 2);
    struct {
        const char* name;
        bytes file;
        const char* error;
    } cases[] = {
        {"cut short", cut, "Unexpected end of MDA file"},
        {"a header cut short", bytes(cut.begin(), cut.begin() + 100), "Not a .MDA file"},
        {"dimensions cut short", bytes(cut.begin(), cut.begin() + 130), "Unexpected end of MDA file"},
        {"no body", mda_header(2, 1, '1'), "Unexpected end of MDA file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const loaded l = load(c.file, 1000, "image/x-mdp");
        EXPECT_EQ(l.error, c.error);
        EXPECT_FALSE(l.while_writing);
    }
}

TEST(PixbufLoader, BytesPastThePictureAreNeitherReadNorKept) {
    bytes file = read_sample("pcw-screen.mda");
    const rgb_picture expected = expected_pixels(file);
    // 64 MiB of junk after the picture: given, and dropped as it comes.
    file.resize(file.size() + (std::size_t{64} << 20), 0xA5);
    const loaded l = load(file, std::size_t{1} << 20);
    EXPECT_EQ(l.error, "");
    EXPECT_TRUE(same(l.picture, expected));
}

TEST(PixbufLoader, TheEnvironmentSetsThePixelLimit) {
    const bytes file = read_sample("pcw-screen.mda");
    setenv("TESSLY_MAX_PIXELS", "368639", 1);
    EXPECT_EQ(load(file, 4096).error, "Picture too large: 720 x 512 pixels, more than the limit of 368639 pixels");
    setenv("TESSLY_MAX_PIXELS", "368640", 1);
    EXPECT_EQ(load(file, 4096).error, "");
    setenv("TESSLY_MAX_PIXELS", "many", 1);
    EXPECT_EQ(load(file, 4096).error,
              "TESSLY_MAX_PIXELS must be a whole number of pixels (0 for no limit), not \"many\"");
    unsetenv("TESSLY_MAX_PIXELS");
}

TEST(PixbufLoader, PicturesLoadInManyThreadsAtOnce) {
    // The module says it is thread-safe, so gdk-pixbuf calls it from any
    // thread without a lock of its own.
    const bytes files[2] = {read_sample("pcw-screen.mda"), read_sample("pcw-screen.mdp")};
    const rgb_picture expected[2] = {expected_pixels(files[0]), expected_pixels(files[1])};
    const std::vector<int> good = successes_in_threads(4, 10, [&](int t, int i) {
        const int k = (t + i) % 2;
        const loaded l = load(files[k], 997);
        return l.error.empty() && same(l.picture, expected[k]);
    });
    EXPECT_EQ(good, std::vector<int>(4, 10));
}

} // namespace
