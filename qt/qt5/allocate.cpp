// Qt 5 has no allocation limit of its own, so the picture lives in memory
// the plugin maps itself, a maplib buffer: on Linux 2 MiB-aligned, on huge
// pages from its start where the system offers them. Qt's own memory, from
// malloc, starts anywhere, and the megabytes at each end that fill no
// aligned huge page are small pages, each a fault: the benchmark measured
// a read of the largest area at half the time in a maplib buffer. The
// image frees the buffer when its last copy goes.
#include "allocate.h"

#include <cstdint>
#include <limits>

#include "maplib.h"

namespace {

void release_block(void* block) {
    pm_freebytes(static_cast<unsigned char*>(block));
}

} // namespace

bool allocate_grey(int width, int height, QImage* image, std::string* message) {
    *message = "Not enough memory for conversion.";
    // Qt wants rows 32-bit aligned: a buffer starts on 8 bytes at least,
    // and a row is a multiple of 4 bytes.
    const int bytes_per_line = (width + 3) & ~3;
    const std::size_t row = static_cast<std::size_t>(bytes_per_line);
    if (width <= 0 || height <= 0 || row > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(height))
        return false;
    unsigned char* block = pm_allocbytes(row * static_cast<std::size_t>(height));
    if (block == nullptr)
        return false;
    *image = QImage(block, width, height, bytes_per_line, QImage::Format_Grayscale8, release_block, block);
    // A picture Qt refuses leaves the buffer to us.
    if (image->isNull()) {
        pm_freebytes(block);
        return false;
    }
    return true;
}
