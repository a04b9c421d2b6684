// PNG output, compressed with zlib: the pixel array as a 1-bit greyscale
// image, and 8-bit greys as an 8-bit greyscale image.
//
// Signature, IHDR (width, height, bit depth 1 or 8, colour type 0:
// greyscale), for a picture of tall pixels a pHYs chunk, IDAT chunks
// holding one zlib stream of the rows (each a filter byte 0, then the
// pixels: eight to a byte, leftmost in the most significant bit, where a
// set bit is white; or a byte each, 0 black and 255 white), IEND.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>
#include <zlib.h>

#include "maplib.h"
#include "pack.h"

namespace {

// IDAT chunks carry at most this many bytes each.
constexpr std::size_t chunk_size = 1 << 16;

// One PNG being written: the stream, the deflate stream of its rows, the
// IDAT chunk being filled, and the row being built.
struct png_out {
    std::FILE* f;
    int failed; // a write failed
    int error;  // errno of the first failed write
    int zlib_failed;
    z_stream z;
    std::vector<unsigned char> chunk;
    std::vector<unsigned char> row; // the filter byte, then the row's bytes
};

void put32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

void write_bytes(png_out* o, const unsigned char* bytes, std::size_t n) {
    if (!o->failed && n != 0 && std::fwrite(bytes, 1, n, o->f) != n) {
        o->failed = 1;
        o->error = pm_write_errno();
    }
}

// A chunk: length, type, data, CRC of type and data.
void write_chunk(png_out* o, const char* type, const unsigned char* data, std::size_t n) {
    unsigned char head[8];
    put32(head, static_cast<std::uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0L, head + 4, 4);
    if (n != 0)
        crc = crc32(crc, data, static_cast<uInt>(n));
    unsigned char tail[4];
    put32(tail, static_cast<std::uint32_t>(crc));
    write_bytes(o, head, sizeof head);
    write_bytes(o, data, n);
    write_bytes(o, tail, sizeof tail);
}

// One PNG row of `cols` pixels: a filter byte of 0, then the bits with a
// set bit white (PBM's black inverted); the bits past the last pixel are 0.
void pack_row(const unsigned char* px, std::size_t cols, unsigned char* row) {
    row[0] = 0;
    const std::size_t whole = cols / 8;
    for (std::size_t i = 0; i < whole; ++i, px += 8)
        row[1 + i] = static_cast<unsigned char>(~pack8(px));
    const std::size_t rest = cols % 8;
    if (rest != 0) {
        unsigned b = 0;
        for (std::size_t i = 0; i < 8; ++i)
            b = (b << 1) | (i < rest ? px[i] ^ 1u : 0u);
        row[1 + whole] = static_cast<unsigned char>(b);
    }
}

// Feeds `n` bytes at `in` to the deflate stream, writing an IDAT chunk
// whenever the chunk fills; with Z_FINISH, ends the stream and writes
// what is left. A failure of zlib is kept in o->zlib_failed.
void deflate_into_chunks(png_out* o, unsigned char* in, std::size_t n, int flush) {
    if (o->zlib_failed || o->failed)
        return;
    z_stream* z = &o->z;
    z->next_in = in;
    z->avail_in = static_cast<uInt>(n);
    for (;;) {
        z->next_out = o->chunk.data() + (chunk_size - z->avail_out);
        const int status = deflate(z, flush);
        if (status == Z_STREAM_ERROR) {
            o->zlib_failed = 1;
            return;
        }
        if (z->avail_out == 0) {
            write_chunk(o, "IDAT", o->chunk.data(), chunk_size);
            z->avail_out = static_cast<uInt>(chunk_size);
            continue;
        }
        if (flush == Z_FINISH ? status == Z_STREAM_END : z->avail_in == 0)
            break;
    }
    if (flush == Z_FINISH && z->avail_out != chunk_size)
        write_chunk(o, "IDAT", o->chunk.data(), chunk_size - z->avail_out);
}

// Starts a PNG of cols x rows pixels of `depth` bits (1 or 8): the
// buffers, the deflate stream (zlib's compression `level`), the
// signature, IHDR and, for tall pixels, pHYs. Returns 0, or -1 with errno set (nothing written): EINVAL for a
// size PNG cannot hold, ENOMEM.
int begin_png(png_out* o, std::FILE* f, std::size_t cols, std::size_t rows, int depth, int tall_pixels, int level) {
    constexpr std::size_t png_max = 0x7FFFFFFF; // PNG's largest width and height
    if (cols == 0 || rows == 0 || cols > png_max || rows > png_max) {
        errno = EINVAL;
        return -1;
    }
    o->f = f;
    try {
        o->row.resize(1 + (depth == 1 ? (cols + 7) / 8 : cols));
        o->chunk.resize(chunk_size);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
    if (deflateInit(&o->z, level) != Z_OK) {
        errno = ENOMEM;
        return -1;
    }
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    write_bytes(o, signature, sizeof signature);
    unsigned char header[13];
    put32(header, static_cast<std::uint32_t>(cols));
    put32(header + 4, static_cast<std::uint32_t>(rows));
    header[8] = static_cast<unsigned char>(depth);
    header[9] = 0;  // greyscale
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering, every row filter 0
    header[12] = 0; // not interlaced
    write_chunk(o, "IHDR", header, sizeof header);
    if (tall_pixels) {
        // Pixels per unit: twice as many across as down, so each pixel is
        // twice as tall as it is wide; unit 0, the ratio alone.
        unsigned char physical[9];
        put32(physical, 2);
        put32(physical + 4, 1);
        physical[8] = 0;
        write_chunk(o, "pHYs", physical, sizeof physical);
    }
    o->z.avail_out = static_cast<uInt>(chunk_size);
    return 0;
}

// Ends the zlib stream, writes IEND and flushes. Returns 0, or -1 with
// errno: the first failed write's, or ENOMEM when zlib failed.
int end_png(png_out* o) {
    deflate_into_chunks(o, nullptr, 0, Z_FINISH);
    deflateEnd(&o->z);
    if (!o->zlib_failed)
        write_chunk(o, "IEND", nullptr, 0);
    if (!o->failed && std::fflush(o->f) != 0) {
        o->failed = 1;
        o->error = pm_write_errno();
    }
    if (o->zlib_failed) {
        errno = ENOMEM;
        return -1;
    }
    if (o->failed) {
        errno = o->error;
        return -1;
    }
    return 0;
}

} // namespace

int pm_writepng(std::FILE* f, unsigned char** bits, std::size_t cols, std::size_t rows, int tall_pixels) {
    png_out o{};
    if (begin_png(&o, f, cols, rows, 1, tall_pixels, Z_DEFAULT_COMPRESSION) != 0)
        return -1;
    for (std::size_t r = 0; r < rows && !o.zlib_failed && !o.failed; ++r) {
        pack_row(bits[r], cols, o.row.data());
        deflate_into_chunks(&o, o.row.data(), o.row.size(), Z_NO_FLUSH);
    }
    return end_png(&o);
}

int pm_writepng_grey(std::FILE* f, const unsigned char* grey, std::size_t cols, std::size_t rows) {
    // Greys are a thumbnail's, which a file manager reads once and saves
    // again in a cache of its own: zlib's fastest level, which takes 40 to
    // 85 % of the default level's instructions.
    png_out o{};
    if (begin_png(&o, f, cols, rows, 8, 0, Z_BEST_SPEED) != 0)
        return -1;
    for (std::size_t r = 0; r < rows && !o.zlib_failed && !o.failed; ++r) {
        o.row[0] = 0;
        std::memcpy(o.row.data() + 1, grey + r * cols, cols);
        deflate_into_chunks(&o, o.row.data(), o.row.size(), Z_NO_FLUSH);
    }
    return end_png(&o);
}
