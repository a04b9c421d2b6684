/*
 * Wraps packed black-and-white rows in a minimal PNG: signature, header chunk, one data chunk and
 * end chunk. The rows are inverted and given filter bytes first, then framed as a zlib stream, and
 * chunk adds length and checksum last, since both depend on the finished data.
 */
#include "png_writer.h"

#include <cstdint>
#include <string>

namespace {

// Works bit by bit on the reflected polynomial; 0u - (c & 1u) is all ones or zero, which applies
// the polynomial only when a one is shifted out.
std::uint32_t crc32(const unsigned char* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG requires: 720 becomes 00 00 02 D0.
void put32(bytes* out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<unsigned char>(v >> shift));
}

void chunk(bytes* out, const char* type, const bytes& data) {
    // The length counts the data alone, while the checksum also covers the four type letters.
    put32(out, static_cast<std::uint32_t>(data.size()));
    bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out->insert(out->end(), typed.begin(), typed.end());
    put32(out, crc32(typed.data(), typed.size()));
}

// A zlib stream of stored (uncompressed) deflate blocks.
bytes zlib_stored(const bytes& data) {
    bytes z{0x78, 0x01};
    std::size_t at = 0;
    // The body runs once even for empty data, because a deflate stream needs a final block.
    do {
        // A stored block has a 16-bit length, so 70000 bytes become blocks of 65535 and 4465.
        const std::size_t n = data.size() - at < 65535 ? data.size() - at : 65535;
        z.push_back(at + n == data.size() ? 1 : 0);
        z.push_back(static_cast<unsigned char>(n & 0xFF));
        z.push_back(static_cast<unsigned char>(n >> 8));
        // The length is followed by its complement, low byte first.
        z.push_back(static_cast<unsigned char>(~n & 0xFF));
        z.push_back(static_cast<unsigned char>((~n >> 8) & 0xFF));
        z.insert(z.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < data.size());
    // Adler-32 is taken over the uncompressed data, not over the block framing.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(&z, b << 16 | a);
    return z;
}

} // namespace

// packed_rows must hold rows times (cols + 7) / 8 bytes; the size is not checked.
bytes png_file(int cols, int rows, const bytes& packed_rows) {
    bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes header;
    put32(&header, static_cast<std::uint32_t>(cols));
    put32(&header, static_cast<std::uint32_t>(rows));
    header.insert(header.end(), {1, 0, 0, 0, 0}); // 1 bit, greyscale, deflate, no filter, no interlace
    chunk(&out, "IHDR", header);
    // Each row: filter type 0, then the bits, 1 white in PNG greyscale.
    const std::size_t w = static_cast<std::size_t>(cols + 7) / 8;
    bytes raw;
    for (int y = 0; y < rows; ++y) {
        raw.push_back(0);
        for (std::size_t x = 0; x < w; ++x)
            raw.push_back(static_cast<unsigned char>(~packed_rows[static_cast<std::size_t>(y) * w + x]));
    }
    chunk(&out, "IDAT", zlib_stored(raw));
    chunk(&out, "IEND", {});
    return out;
}
