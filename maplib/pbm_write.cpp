// PBM output: the pixel array as a raw or plain PBM image.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "blocks.h"
#include "maplib.h"
#include "pack.h"

namespace {

// Output goes through this buffer so that the image leaves in large writes.
constexpr std::size_t out_buffer_size = 1 << 16;

struct out_buffer {
    std::FILE* f;
    std::size_t used;
    int failed;
    int error;          // errno of the first failed write
    std::size_t length; // for pm_put_block
    unsigned char bytes[out_buffer_size];
};

void flush_out(out_buffer* o) {
    if (o->used != 0 && !o->failed && std::fwrite(o->bytes, 1, o->used, o->f) != o->used) {
        o->failed = 1;
        o->error = pm_write_errno();
    }
    o->used = 0;
}

// Room for at least n more bytes (n <= out_buffer_size).
unsigned char* reserve_out(out_buffer* o, std::size_t n) {
    if (out_buffer_size - o->used < n)
        flush_out(o);
    return o->bytes + o->used;
}

void put_header(out_buffer* o, const char* magic, std::size_t cols, std::size_t rows) {
    char* p = reinterpret_cast<char*>(reserve_out(o, 64));
    int n = std::snprintf(p, 64, "%s\n%zu %zu\n", magic, cols, rows);
    o->used += static_cast<std::size_t>(n);
}

// Kept scalar: vectorisers turn the 64-bit multiply into a longer sequence
// of shifts and adds.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void write_raw_rows(out_buffer* o, unsigned char** bits, std::size_t cols, std::size_t rows) {
    const std::size_t whole = cols / 8;
    const std::size_t rest = cols % 8;
    // A row is written in pieces of at most this many output bytes.
    constexpr std::size_t piece = out_buffer_size / 2;
    for (std::size_t r = 0; r < rows; ++r) {
        const unsigned char* px = bits[r];
        std::size_t left = whole;
        while (left != 0) {
            std::size_t n = left < piece ? left : piece;
            unsigned char* dst = reserve_out(o, n);
            std::size_t i = 0;
#if defined(__clang__)
#pragma clang loop vectorize(disable)
#endif
            for (; i + 4 <= n; i += 4, px += 32) {
                dst[i] = static_cast<unsigned char>(pack8(px));
                dst[i + 1] = static_cast<unsigned char>(pack8(px + 8));
                dst[i + 2] = static_cast<unsigned char>(pack8(px + 16));
                dst[i + 3] = static_cast<unsigned char>(pack8(px + 24));
            }
            for (; i < n; ++i, px += 8)
                dst[i] = static_cast<unsigned char>(pack8(px));
            o->used += n;
            left -= n;
        }
        if (rest != 0) {
            unsigned b = 0;
            for (std::size_t i = 0; i < 8; ++i)
                b = (b << 1) | (i < rest ? px[i] : 0u);
            *reserve_out(o, 1) = static_cast<unsigned char>(b);
            o->used += 1;
        }
    }
}

// Plain PBM lines hold at most this many digits.
constexpr std::size_t plain_line = 70;

void write_plain_rows(out_buffer* o, unsigned char** bits, std::size_t cols, std::size_t rows) {
    constexpr std::uint64_t zeros = 0x3030303030303030ULL; // eight '0'
    for (std::size_t r = 0; r < rows; ++r) {
        const unsigned char* px = bits[r];
        std::size_t left = cols;
        do {
            std::size_t n = left < plain_line ? left : plain_line;
            unsigned char* dst = reserve_out(o, plain_line + 1);
            std::size_t i = 0;
            // Pixels are 0 or 1, so adding '0' to every byte gives the digit;
            // no byte carries into the next.
            for (; i + 8 <= n; i += 8) {
                std::uint64_t v;
                std::memcpy(&v, px + i, 8);
                v += zeros;
                std::memcpy(dst + i, &v, 8);
            }
            for (; i < n; ++i)
                dst[i] = static_cast<unsigned char>('0' + px[i]);
            dst[n] = '\n';
            o->used += n + 1;
            px += n;
            left -= n;
        } while (left != 0);
    }
}

} // namespace

std::uint64_t pbm_bytes(std::uint64_t cols, std::uint64_t rows, int plain) {
    const auto digits = [](std::uint64_t v) {
        std::uint64_t n = 1;
        for (; v >= 10; v /= 10)
            ++n;
        return n;
    };
    const std::uint64_t header = 3 + digits(cols) + 1 + digits(rows) + 1; // "P4\n" cols ' ' rows '\n'
    const std::uint64_t row = cols == 0 ? 0 : plain ? cols + (cols + plain_line - 1) / plain_line : (cols + 7) / 8;
    return header + row * rows;
}

int pbm_writepbm(std::FILE* f, unsigned char** bits, std::size_t cols, std::size_t rows, int plain) {
    std::size_t length = 0;
    unsigned char* block = pm_get_block(sizeof(out_buffer), &length);
    if (block == nullptr)
        return -1;
    out_buffer* o = new (block) out_buffer;
    o->length = length;
    o->f = f;
    o->used = 0;
    o->failed = 0;
    o->error = 0;
    put_header(o, plain ? "P1" : "P4", cols, rows);
    if (cols > 0) {
        if (plain)
            write_plain_rows(o, bits, cols, rows);
        else
            write_raw_rows(o, bits, cols, rows);
    }
    flush_out(o);
    // The image is complete: hand it on now, so a failure shows here.
    if (!o->failed && std::fflush(f) != 0) {
        o->failed = 1;
        o->error = pm_write_errno();
    }
    const int failed = o->failed;
    const int error = o->error;
    pm_put_block(reinterpret_cast<unsigned char*>(o), o->length);
    if (failed) {
        errno = error;
        return -1;
    }
    return 0;
}
