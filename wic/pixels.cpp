// A frame's pixels: the picture's bits as 8-bit grey, every row twice.
#include <array>
#include <cstring>

#include "picture.h"

namespace {

// grey_words[b]: the eight pixels of packed byte b as one little-endian
// word of greys, the first pixel (bit 0x80) in the lowest byte: 0 for a
// set bit (black), 255 for a clear one.
constexpr auto grey_words = [] {
    std::array<std::uint64_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k)
            if (((b >> (7 - k)) & 1u) == 0)
                t[b] |= std::uint64_t{0xFF} << (8 * k);
    return t;
}();

// Pixels [x, x + width) of a picture row as greys at `out`.
void grey_row(const unsigned char* bits, int x, int width, BYTE* out) {
    int done = 0;
    while (done < width) {
        const int column = x + done;
        const int offset = column % 8;
        const int take = 8 - offset < width - done ? 8 - offset : width - done;
        const std::uint64_t g = grey_words[bits[column / 8]];
        std::memcpy(out + done, reinterpret_cast<const unsigned char*>(&g) + offset, static_cast<std::size_t>(take));
        done += take;
    }
}

} // namespace

HRESULT copy_grey(const wic_picture& picture, const WICRect* rect, UINT stride, UINT size, BYTE* buffer) {
    const int width = 8 * picture.bytes_per_row;
    const int height = 2 * picture.rows;
    const WICRect r = rect != nullptr ? *rect : WICRect{0, 0, width, height};
    if (r.X < 0 || r.Y < 0 || r.Width < 0 || r.Height < 0 || r.X > width - r.Width || r.Y > height - r.Height)
        return E_INVALIDARG;
    if (r.Width == 0 || r.Height == 0)
        return S_OK;
    if (buffer == nullptr || stride < static_cast<UINT>(r.Width))
        return E_INVALIDARG;
    if (size < static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(r.Height - 1) + static_cast<UINT>(r.Width))
        return WINCODEC_ERR_INSUFFICIENTBUFFER;
    const std::size_t row_bytes = static_cast<std::size_t>(picture.bytes_per_row);
    for (int y = 0; y < r.Height; ++y) {
        BYTE* out = buffer + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y);
        const int frame_row = r.Y + y;
        // An odd frame row shows the same picture row as the one above it.
        if (y > 0 && frame_row % 2 == 1)
            std::memcpy(out, out - stride, static_cast<std::size_t>(r.Width));
        else
            grey_row(picture.bits.data() + static_cast<std::size_t>(frame_row / 2) * row_bytes, r.X, r.Width, out);
    }
    return S_OK;
}
