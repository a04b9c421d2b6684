// The data area's bytes in the image's sectors: each sector is found as
// the reader finds it and changed where the image stores it, so that the
// container (its header, its track blocks, sectors outside the file
// system) stays byte for byte as it was.
#include <algorithm>
#include <cstring>

#include "cpm_write.h"

namespace {

// Walks the sectors that hold [offset, offset + length) of the data area:
// with `in`, copies bytes into the image; else copies out into `out`,
// or with null `out` only checks.
int walk(const cpm_disk& disk, unsigned char* image, std::size_t offset, std::size_t length, const unsigned char* in,
         unsigned char* out, std::string* message) {
    const std::size_t sector_size = disk.geometry.sector_size;
    while (length != 0) {
        const unsigned char* sector = cpm_data_sector(disk, offset, message);
        if (sector == nullptr)
            return -1;
        const std::size_t within = offset % sector_size;
        const std::size_t n = std::min(length, sector_size - within);
        if (in != nullptr) {
            // The sector lies in the image, which `image` holds writable.
            std::memcpy(image + (sector - disk.image.data) + within, in, n);
            in += n;
        } else if (out != nullptr) {
            std::memcpy(out, sector + within, n);
            out += n;
        }
        offset += n;
        length -= n;
    }
    return 0;
}

} // namespace

int cpm_read_area(const cpm_disk& disk, std::size_t offset, std::size_t length, unsigned char* out,
                  std::string* message) {
    return walk(disk, nullptr, offset, length, nullptr, out, message);
}

int cpm_write_area(cpm_edit* e, std::size_t offset, const unsigned char* bytes, std::size_t length,
                   std::string* message) {
    return walk(e->disk, e->image, offset, length, bytes, nullptr, message);
}
