// New blank discs, in the Extended DSK container (image.h describes it),
// laid out as a formatter writes them: every track of 9 sectors of 512
// bytes with IDs 1 to 9 in order, double density (MFM), gap 0x52, every
// sector filled with 0xE5, and the disc specification in the first sector.
#include <cstring>

#include "disc_edit.h"

namespace {

constexpr std::size_t info_block_size = 256;
constexpr int sectors = 9;
constexpr std::size_t sector_size = 512;
constexpr unsigned char size_code = 2; // 128 << 2 = 512
constexpr unsigned char filler = 0xE5;
constexpr unsigned char gap = 0x52;
constexpr unsigned char single_rate = 1, mfm = 2;
constexpr std::size_t track_size = info_block_size + sectors * sector_size;
static_assert(track_size % 256 == 0);

const char creator[] = "tessly-disk"; // at most 14 bytes

// The disc specifications: format, sidedness, tracks, sectors, size code,
// reserved tracks, block shift, directory blocks, gaps.
const unsigned char pcw180_specification[] = {0x00, 0x00, 0x28, 0x09, 0x02, 0x01, 0x03, 0x02, 0x2A, 0x52};
const unsigned char pcw720_specification[] = {0x03, 0x81, 0x50, 0x09, 0x02, 0x01, 0x04, 0x04, 0x2A, 0x52};

} // namespace

int disc_new_image(int format, std::vector<unsigned char>* image) {
    if (format != disc_pcw180 && format != disc_pcw720)
        return -1;
    const int cylinders = format == disc_pcw180 ? 40 : 80;
    const int sides = format == disc_pcw180 ? 1 : 2;
    const unsigned char* specification = format == disc_pcw180 ? pcw180_specification : pcw720_specification;
    const std::size_t tracks = static_cast<std::size_t>(cylinders) * static_cast<std::size_t>(sides);
    image->assign(info_block_size + tracks * track_size, 0);
    unsigned char* p = image->data();
    std::memcpy(p, "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
    std::memcpy(p + 34, creator, sizeof creator - 1);
    p[48] = static_cast<unsigned char>(cylinders);
    p[49] = static_cast<unsigned char>(sides);
    for (std::size_t t = 0; t < tracks; ++t)
        p[52 + t] = static_cast<unsigned char>(track_size >> 8);
    for (std::size_t t = 0; t < tracks; ++t) {
        unsigned char* info = p + info_block_size + t * track_size;
        const unsigned char cylinder = static_cast<unsigned char>(t / static_cast<std::size_t>(sides));
        const unsigned char side = static_cast<unsigned char>(t % static_cast<std::size_t>(sides));
        std::memcpy(info, "Track-Info\r\n", 12);
        info[16] = cylinder;
        info[17] = side;
        info[18] = single_rate;
        info[19] = mfm;
        info[20] = size_code;
        info[21] = sectors;
        info[22] = gap;
        info[23] = filler;
        for (int s = 0; s < sectors; ++s) {
            unsigned char* entry = info + 24 + 8 * s;
            entry[0] = cylinder;
            entry[1] = side;
            entry[2] = static_cast<unsigned char>(s + 1);
            entry[3] = size_code;
            entry[6] = static_cast<unsigned char>(sector_size & 0xFF);
            entry[7] = static_cast<unsigned char>(sector_size >> 8);
        }
        std::memset(info + info_block_size, filler, sectors * sector_size);
    }
    std::memcpy(p + 2 * info_block_size, specification, sizeof pcw180_specification);
    return 0;
}
