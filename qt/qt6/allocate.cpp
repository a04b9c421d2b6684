// Qt 6: the picture comes from QImageIOHandler::allocateImage, so that
// the allocation limit the host set (QImageReader::setAllocationLimit, in
// MiB; QT_IMAGEIO_MAXALLOC) holds for it as for every other format.
#include "allocate.h"

#include <cstdint>

#include <QImageIOHandler>
#include <QImageReader>

bool allocate_grey(int width, int height, QImage* image, std::string* message) {
    if (QImageIOHandler::allocateImage(QSize(width, height), QImage::Format_Grayscale8, image))
        return true;
    // Qt's rows of 8-bit grey are padded to 4 bytes.
    const std::uint64_t bytes = ((static_cast<std::uint64_t>(width) + 3) & ~std::uint64_t{3}) *
                                static_cast<std::uint64_t>(height);
    const int limit = QImageReader::allocationLimit();
    if (limit > 0 && bytes > static_cast<std::uint64_t>(limit) << 20)
        *message = "Picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels, more than Qt's allocation limit of " + std::to_string(limit) + " MiB";
    else
        *message = "Not enough memory for conversion.";
    return false;
}
