// The handler: reads the device, asks picture.cpp for the size and the
// pixels, and has the image allocated as its Qt wants (allocate.h).
//
// The header comes first: a file refused by it (not MDA, sizes that mean
// nothing, past the pixel limit) or by the allocation is refused before a
// byte more is read; then the rest, up to the most a conversion reads, and
// the picture. Qt's reader reports every failed read as "Unable to read
// image data", whatever the handler says, so tessly's message goes to
// Qt's log, under the category "tessly", where a user looking into a
// failure finds it. Nothing thrown ever leaves here: Qt calls these
// through virtual functions that know nothing of exceptions.
#include "handler.h"

#include <cstdint>
#include <string>
#include <vector>

#include <QIODevice>
#include <QImage>
#include <QLoggingCategory>
#include <QSize>
#include <QVariant>

#include "allocate.h"
#include "conversion_limits.h"
#include "mda_format.h"
#include "picture.h"

namespace {

Q_LOGGING_CATEGORY(tessly_log, "tessly")

constexpr char out_of_memory[] = "Not enough memory for conversion.";

bool refuse(const std::string& message) {
    qCWarning(tessly_log, "%s", message.c_str());
    return false;
}

// Reads from the device until `bytes` holds `total` bytes or the device
// ends: what it has ready at a time (a file: the rest of it), or a piece
// of 64 KiB, so that memory follows what came rather than what a header
// claims. A sequential device with nothing ready yet is waited for.
void read_up_to(QIODevice* device, std::vector<unsigned char>* bytes, std::uint64_t total) {
    constexpr qint64 piece = 64 << 10;
    while (bytes->size() < total) {
        const std::uint64_t left = total - bytes->size();
        const qint64 ready = device->bytesAvailable() > piece ? device->bytesAvailable() : piece;
        const std::size_t want = left < static_cast<std::uint64_t>(ready) ? static_cast<std::size_t>(left)
                                                                           : static_cast<std::size_t>(ready);
        const std::size_t at = bytes->size();
        bytes->resize(at + want);
        const qint64 n = device->read(reinterpret_cast<char*>(bytes->data() + at), static_cast<qint64>(want));
        bytes->resize(at + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n < 0 || (n == 0 && !(device->isSequential() && device->waitForReadyRead(30000))))
            return;
    }
}

bool read_picture(QIODevice* device, QImage* image) {
    if (device == nullptr)
        return refuse("No device to read from");
    std::uint64_t max_pixels = batch_max_pixels;
    std::string why;
    if (max_pixels_from_environment(&max_pixels, &why) < 0)
        return refuse(why);
    std::vector<unsigned char> bytes;
    read_up_to(device, &bytes, mda_body_offset);
    int width = 0, height = 0;
    if (mda_grey_size(bytes.data(), bytes.size(), max_pixels, &width, &height, &why) != 0)
        return refuse(why);
    QImage picture;
    if (!allocate_grey(width, height, &picture, &why))
        return refuse(why);
    read_up_to(device, &bytes, mda_most_bytes_read(height / 2, width / 8));
    if (mda_grey_pixels(bytes.data(), bytes.size(), max_pixels, width, height, picture.bits(),
                        static_cast<std::size_t>(picture.bytesPerLine()), &why) != 0)
        return refuse(why);
    *image = picture;
    return true;
}

} // namespace

bool mda_handler::can_read(QIODevice* device) {
    if (device == nullptr || !device->isReadable())
        return false;
    const QByteArray magic = device->peek(static_cast<qint64>(mda_magic_size));
    return magic.size() == static_cast<int>(mda_magic_size) &&
           mda_has_magic(reinterpret_cast<const unsigned char*>(magic.constData()));
}

bool mda_handler::canRead() const {
    try {
        if (!can_read(device()))
            return false;
        // The format the magic names: ".MDA" or ".MDP".
        setFormat(device()->peek(static_cast<qint64>(mda_magic_size)).mid(1).toLower());
        return true;
    } catch (...) {
        return false;
    }
}

bool mda_handler::read(QImage* image) {
    try {
        return read_picture(device(), image);
    } catch (...) {
        // std::bad_alloc, from the bytes read or from Qt.
        return refuse(out_of_memory);
    }
}

bool mda_handler::supportsOption(ImageOption option) const {
    return option == Size || option == ImageFormat;
}

QVariant mda_handler::option(ImageOption option) const {
    try {
        if (option == ImageFormat)
            return QImage::Format_Grayscale8;
        if (option != Size || device() == nullptr || !device()->isReadable())
            return {};
        // The size as shown, from the header alone, peeked: whatever the
        // pixel limit, which only a read applies.
        const QByteArray header = device()->peek(static_cast<qint64>(mda_body_offset));
        int width = 0, height = 0;
        std::string why;
        if (mda_grey_size(reinterpret_cast<const unsigned char*>(header.constData()),
                          static_cast<std::size_t>(header.size()), 0, &width, &height, &why) != 0)
            return {};
        return QSize(width, height);
    } catch (...) {
        return {};
    }
}
