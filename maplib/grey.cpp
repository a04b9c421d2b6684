// The grey of a pixel, in whole numbers: luma weights in thousandths, and
// alpha as the pixel laid over white.
#include "maplib.h"

namespace {

// Sample i of a raw row.
inline std::uint64_t sample(const unsigned char* row, std::size_t i, int wide) {
    return wide ? static_cast<std::uint64_t>(row[2 * i] << 8 | row[2 * i + 1]) : row[i];
}

} // namespace

std::uint64_t pm_grey_white(const pm_map_info* info) {
    const std::uint64_t maxval = static_cast<std::uint64_t>(info->maxval);
    return 1000 * maxval * maxval;
}

void pm_grey_row(const pm_map_info* info, const unsigned char* row, std::uint64_t* grey) {
    const std::size_t cols = static_cast<std::size_t>(info->cols);
    const std::uint64_t maxval = static_cast<std::uint64_t>(info->maxval);
    const std::uint64_t white = pm_grey_white(info);
    if (info->format == pbm_plain_format || info->format == pbm_raw_format) {
        for (std::size_t x = 0; x < cols; ++x)
            grey[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : white; // a set bit is black
        return;
    }
    const int wide = info->maxval > 255;
    const int depth = info->depth;
    const int colour = depth >= 3;
    const int alpha = depth == 2 || depth == 4;
    for (std::size_t x = 0; x < cols; ++x) {
        const std::size_t at = x * static_cast<std::size_t>(depth);
        // 1000 Y: at most 1000 maxval.
        const std::uint64_t y1000 = colour ? 299 * sample(row, at, wide) + 587 * sample(row, at + 1, wide) +
                                                 114 * sample(row, at + 2, wide)
                                           : 1000 * sample(row, at, wide);
        if (!alpha) {
            grey[x] = y1000 * maxval;
        } else {
            // 1000 maxval Y' = 1000 Y A + 1000 maxval (maxval - A).
            const std::uint64_t a = sample(row, at + depth - 1, wide);
            grey[x] = y1000 * a + 1000 * maxval * (maxval - a);
        }
    }
}
