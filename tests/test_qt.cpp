// The Qt image plugin as programs meet it: through QImageReader, which
// finds the plugin in the imageformats folder under a library path (the
// build's, put first, as KDE's own image-format tests do it), in a core
// application with no display. Built once for each Qt the plugin is built
// for. Every picture must hold the pixels of `tessly -d`; every refusal
// must be a failed read with tessly's message in Qt's log, the hostile
// ones made from the header alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include "harness.h"
#include "png_writer.h"

namespace {

bytes read_sample(const char* name) {
    std::ifstream in(std::string(EXAMPLES_DIR) + "/" + name, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A grey picture: white 255, black 0, `width` bytes a row.
struct grey_picture {
    int width = 0, height = 0;
    std::string grey;
};

bool operator==(const grey_picture& a, const grey_picture& b) {
    return a.width == b.width && a.height == b.height && a.grey == b.grey;
}

// What the program tessly -d makes of a file.
grey_picture tessly_pixels(const bytes& file) {
    const process_result r = run_tessly({"-d"}, process_options{as_string(file), "", false, 0, {}});
    grey_picture p;
    std::string pixels;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(pbm_pixels(r.out, &p.width, &p.height, &pixels));
    for (char black : pixels)
        p.grey += black ? '\0' : '\xFF';
    return p;
}

grey_picture pixels_of(const QImage& image) {
    grey_picture p;
    EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
    p.width = image.width();
    p.height = image.height();
    for (int y = 0; y < p.height; ++y)
        p.grey.append(reinterpret_cast<const char*>(image.constScanLine(y)), static_cast<std::size_t>(p.width));
    return p;
}

// What Qt's log received (the plugin's refusals among it), from any thread.
std::mutex log_lock;
std::string log_text;

void keep_log(QtMsgType, const QMessageLogContext& context, const QString& message) {
    const std::lock_guard<std::mutex> hold(log_lock);
    log_text += std::string(context.category != nullptr ? context.category : "") + ": " + message.toStdString() + "\n";
}

std::string take_log() {
    const std::lock_guard<std::mutex> hold(log_lock);
    std::string s;
    s.swap(log_text);
    return s;
}

// How a case's bytes reach the reader.
enum source { named_file, extensionless_file, pipe_device, memory_device };

// The outcome of a QImageReader on `file`: the picture, or the refusal
// and what the log said of it; and how far the device was read.
struct outcome {
    bool ok = false;
    grey_picture picture;
    QByteArray format;    // the format the reader settled on
    QSize size;           // the size it told before reading
    std::string error;    // errorString() when it failed
    std::string log;      // Qt's log meanwhile
    qint64 consumed = -1; // bytes the read took from a memory device
};

outcome read_through_qt(const bytes& file, source from, const char* name = "picture.mda") {
    outcome o;
    QImage image;
    auto run = [&](QImageReader& reader) {
        o.size = reader.size();
        o.format = reader.format();
        o.ok = reader.read(&image);
        if (o.ok)
            o.picture = pixels_of(image);
        else
            o.error = reader.errorString().toStdString();
    };
    take_log();
    if (from == named_file || from == extensionless_file) {
        const std::string path = temp_named(from == named_file ? name : "noname", file);
        QImageReader reader(QString::fromStdString(path));
        run(reader);
        remove_temp_named(path);
    } else if (from == pipe_device) {
        // A pipe, as standard input would be: sequential, no size, no seek.
        int ends[2];
        if (pipe(ends) != 0)
            std::abort();
        std::thread writer([&] {
            for (std::size_t at = 0; at < file.size();) {
                const ssize_t n = write(ends[1], file.data() + at, file.size() - at);
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
            }
            close(ends[1]);
        });
        {
            QFile device;
            EXPECT_TRUE(device.open(ends[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
            EXPECT_TRUE(device.isSequential());
            QImageReader reader(&device);
            run(reader);
            // Whatever the reader left, so that the writer ends.
            device.readAll();
        }
        writer.join();
    } else {
        QByteArray data(reinterpret_cast<const char*>(file.data()), static_cast<int>(file.size()));
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device);
        run(reader);
        o.consumed = device.pos();
    }
    o.log = take_log();
    return o;
}

// Sets Qt's allocation limit, in MiB, where Qt has one (Qt 6), and
// returns the one it replaces (0 on Qt 5).
int swap_allocation_limit(int mib) {
#if QT_VERSION_MAJOR >= 6
    const int before = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(mib);
    return before;
#else
    (void)mib;
    return 0;
#endif
}

TEST(QtPlugin, IsFoundForBothKeysAndTypesAndOnlyReads) {
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    EXPECT_TRUE(formats.contains("mda"));
    EXPECT_TRUE(formats.contains("mdp"));
    const QList<QByteArray> types = QImageReader::supportedMimeTypes();
    EXPECT_TRUE(types.contains("image/x-mda"));
    EXPECT_TRUE(types.contains("image/x-mdp"));
    EXPECT_FALSE(QImageWriter::supportedImageFormats().contains("mda"));
    EXPECT_FALSE(QImageWriter::supportedImageFormats().contains("mdp"));
}

TEST(QtPlugin, BothSamplesHoldTesslysPixelsHoweverTheyCome) {
    for (const char* name : {"pcw-screen.mda", "pcw-screen.mdp"}) {
        SCOPED_TRACE(name);
        const bytes file = read_sample(name);
        const grey_picture expected = tessly_pixels(file);
        ASSERT_EQ(expected.width, 720);
        ASSERT_EQ(expected.height, 512);
        const QByteArray format = QByteArray(name + 11);
        for (source from : {named_file, extensionless_file, pipe_device, memory_device}) {
            SCOPED_TRACE(from);
            const outcome o = read_through_qt(file, from, name);
            EXPECT_TRUE(o.ok) << o.error << "\n" << o.log;
            EXPECT_TRUE(o.picture == expected);
            EXPECT_EQ(o.format, format);
            EXPECT_EQ(o.size, QSize(720, 512));
            EXPECT_EQ(o.log, "");
        }
    }
}

TEST(QtPlugin, TheSizeComesFromTheHeaderAloneAndConsumesNothing) {
    // A header that claims a picture far past every limit, and no body:
    // its size is told; reading it is another matter.
    const bytes header = mda_header(32767, 32767);
    QByteArray data(reinterpret_cast<const char*>(header.data()), static_cast<int>(header.size()));
    QBuffer device(&data);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "mda");
    EXPECT_TRUE(reader.canRead());
    EXPECT_EQ(reader.size(), QSize(262136, 65534));
    EXPECT_EQ(reader.imageFormat(), QImage::Format_Grayscale8);
    EXPECT_EQ(device.pos(), 0);
}

TEST(QtPlugin, RefusalsAreFailedReadsWithTesslysMessage) {
    bytes cut = read_sample("pcw-screen.mdp");
    cut.resize(cut.size() / 2);
    // Headers past a limit, each followed by a body that is never read.
    auto with_body = [](bytes file) {
        file.resize(file.size() + 4096, 0x00);
        return file;
    };
    const bytes sample = read_sample("pcw-screen.mda");
    struct {
        const char* name;
        bytes file;
        const char* max_pixels; // TESSLY_MAX_PIXELS, or null for unset
        int allocation_limit;   // MiB (Qt 6), 0 for Qt's own
        std::string message;
        bool from_the_header; // refused having read the header alone
    } cases[] = {
        {"cut short", cut, nullptr, 0, "Unexpected end of MDA file", false},
        {"a header cut short", bytes(cut.begin(), cut.begin() + 100), nullptr, 0, "Not a .MDA file", false},
        {"no rows", with_body(mda_header(0, 90)), nullptr, 0, "Cannot show a picture with no rows", true},
        {"a negative height", with_body(mda_header(-1, 2)), nullptr, 0,
         "Invalid image dimensions in MDA file (-1 rows of 2 bytes)", true},
        {"past the batch pixel limit", with_body(mda_header(32767, 32767)), nullptr, 0,
         "Picture too large: 262136 x 65534 pixels, more than the limit of 67108864 pixels", true},
        {"past TESSLY_MAX_PIXELS", sample, "368639", 0,
         "Picture too large: 720 x 512 pixels, more than the limit of 368639 pixels", true},
        {"TESSLY_MAX_PIXELS that is no number", sample, "many", 0,
         "TESSLY_MAX_PIXELS must be a whole number of pixels (0 for no limit), not \"many\"", false},
        // Qt 5 has no allocation limit: without a pixel limit, a picture
        // is refused only by the memory the system gives.
#if QT_VERSION_MAJOR >= 6
        {"past the allocation limit", with_body(mda_header(729, 90)), nullptr, 1,
         "Picture too large: 720 x 1458 pixels, more than Qt's allocation limit of 1 MiB", true},
        {"past Qt's own allocation limit, with no pixel limit", with_body(mda_header(32767, 32767)), "0", 0,
         "Picture too large: 262136 x 65534 pixels, more than Qt's allocation limit of " +
             std::to_string(QImageReader::allocationLimit()) + " MiB",
         true},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.max_pixels != nullptr)
            setenv("TESSLY_MAX_PIXELS", c.max_pixels, 1);
        const int qts_limit = c.allocation_limit != 0 ? swap_allocation_limit(c.allocation_limit) : 0;
        const outcome o = read_through_qt(c.file, memory_device);
        unsetenv("TESSLY_MAX_PIXELS");
        if (c.allocation_limit != 0)
            swap_allocation_limit(qts_limit);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, "Unable to read image data");
        EXPECT_NE(o.log.find("tessly: " + c.message + "\n"), std::string::npos) << o.log;
        if (c.from_the_header) {
            EXPECT_EQ(o.consumed, 132);
        }
    }
}

TEST(QtPlugin, OtherFormatsAndEmptyDevicesAreNotClaimed) {
    // Without an extension, so that Qt asks every plugin of the bytes.
    const std::string png_path = temp_named("noname", png_file(8, 2, bytes{0x0F, 0xF0}));
    QFile png(QString::fromStdString(png_path));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // Asked by name, the plugin looks at the bytes and says no, without
    // consuming them; asked by the bytes, it does not claim them.
    QImageReader as_mda(&png, "mda");
    EXPECT_FALSE(as_mda.canRead());
    EXPECT_EQ(png.pos(), 0);
    QImageReader sniffed(QString::fromStdString(png_path));
    EXPECT_EQ(sniffed.format(), "png");
    png.close();
    remove_temp_named(png_path);

    QByteArray nothing;
    QBuffer empty(&nothing);
    empty.open(QIODevice::ReadOnly);
    QImageReader reader(&empty, "mda");
    EXPECT_FALSE(reader.canRead());
    QImage image;
    EXPECT_FALSE(reader.read(&image));
    EXPECT_TRUE(image.isNull());
    const outcome o = read_through_qt({}, memory_device);
    EXPECT_FALSE(o.ok);
}

TEST(QtPlugin, PicturesReadInManyThreadsAtOnce) {
    // Viewers decode in threads of their own; the plugin's conversions
    // wait for each other.
    const bytes files[2] = {read_sample("pcw-screen.mda"), read_sample("pcw-screen.mdp")};
    const grey_picture expected[2] = {tessly_pixels(files[0]), tessly_pixels(files[1])};
    const std::vector<int> good = successes_in_threads(4, 10, [&](int t, int i) {
        const int k = (t + i) % 2;
        QByteArray data(reinterpret_cast<const char*>(files[k].data()), static_cast<int>(files[k].size()));
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        QImage image;
        return QImageReader(&device).read(&image) && pixels_of(image) == expected[k];
    });
    EXPECT_EQ(good, std::vector<int>(4, 10));
}

} // namespace

// A core application, no display, and the build's plugin folder first in
// Qt's library path, so that this plugin answers for MDA files whatever
// else is installed.
int main(int argc, char** argv) {
    unsetenv("TESSLY_MAX_PIXELS");
    qInstallMessageHandler(keep_log);
    QCoreApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QStringLiteral(QT_PLUGIN_FOLDER));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
