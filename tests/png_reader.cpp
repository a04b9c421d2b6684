// The tests' PNG reader.
#include "png_reader.h"

#include <zlib.h>

namespace {

// Checks a PNG in two stages: decode_png walks the chunks, reading lengths and CRCs as big-endian
// numbers through get32 and gathering the header fields and IDAT data, then inflates that data in
// one go and converts the rows. The first failed check sets the error and returns at once, leaving
// the other fields filled only as far as the walk got, so a caller must look at the error first.
std::uint32_t get32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

} // namespace

decoded_png decode_png(const std::string& png) {
    decoded_png d;
    if (png.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0)
        return d.error = "no PNG signature", d;
    std::string zdata;
    std::size_t at = 8;
    bool ended = false;
    while (at + 12 <= png.size() && !ended) {
        const std::uint32_t n = get32(png, at);
        const std::string type = png.substr(at + 4, 4);
        if (at + 12 + n > png.size())
            return d.error = "chunk " + type + " runs past the end", d;
        // The CRC covers the type and the data but not the length, so it starts at the type and
        // spans 4 + n bytes.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(png.data()) + at + 4;
        if (crc32(0L, p, 4 + n) != get32(png, at + 8 + n))
            return d.error = "bad CRC in " + type, d;
        const std::string data = png.substr(at + 8, n);
        if (at == 8 && type != "IHDR")
            return d.error = "IHDR is not first", d;
        if (type == "IHDR") {
            d.width = get32(data, 0);
            d.height = get32(data, 4);
            d.depth = data[8];
            if ((d.depth != 1 && d.depth != 8) || data.substr(9) != std::string(4, '\0'))
                return d.error = "IHDR is not greyscale of 1 or 8 bits, deflate, filter 0, not interlaced", d;
        } else if (type == "pHYs") {
            if (!d.phys.empty() || d.idat_chunks != 0)
                return d.error = "pHYs twice or after IDAT", d;
            d.phys = data;
            // The signature takes 8 bytes and IHDR 12 of framing and 13 of data, so the chunk
            // right after it starts at 33.
            d.phys_after_ihdr = at == 8 + 12 + 13;
        } else if (type == "IDAT") {
            zdata += data;
            ++d.idat_chunks;
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + n;
    }
    if (!ended || at != png.size())
        return d.error = "IEND missing or not last", d;
    const std::size_t stride = 1 + (d.depth == 1 ? (d.width + 7) / 8 : d.width);
    // The spare byte exposes a stream that holds too much: one byte over makes raw_size differ,
    // and more makes uncompress fail.
    std::string raw(stride * d.height + 1, '\0');
    uLongf raw_size = raw.size();
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(zdata.data()),
                   zdata.size()) != Z_OK ||
        raw_size != stride * d.height)
        return d.error = "the zlib stream does not hold exactly the rows", d;
    for (std::uint32_t y = 0; y < d.height; ++y) {
        if (raw[y * stride] != 0)
            return d.error = "a row's filter is not 0", d;
        if (d.depth == 8) {
            d.rows += raw.substr(y * stride + 1, d.width);
            continue;
        }
        for (std::size_t x = 1; x < stride; ++x) {
            // PNG greyscale: a set bit is white; PBM: a set bit is black.
            unsigned char b = static_cast<unsigned char>(~raw[y * stride + x]);
            // Inverting turned the padding bits into ones, so a row's last byte is masked: width
            // 20 gives last = 4, and the low byte of 0xFF00 >> 4 is 0xF0.
            const std::size_t last = (d.width % 8 != 0 && x == stride - 1) ? d.width % 8 : 8;
            b = static_cast<unsigned char>(b & (0xFF00u >> last));
            d.rows.push_back(static_cast<char>(b));
        }
    }
    return d;
}
