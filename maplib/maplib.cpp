// maplib: start-up, input, pixel arrays, PBM output and fatal reports.
#include "maplib.h"

#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace {

const char* program_name = "tessly";

// Output goes through this buffer so that the image leaves in large writes.
constexpr std::size_t out_buffer_size = 1 << 16;

struct out_buffer {
    std::FILE* f;
    std::size_t used;
    int failed;
    int error; // errno of the first failed write
    unsigned char bytes[out_buffer_size];
};

void flush_out(out_buffer* o) {
    if (o->used != 0 && !o->failed && std::fwrite(o->bytes, 1, o->used, o->f) != o->used) {
        o->failed = 1;
        o->error = errno;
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

// pack8 reads eight pixels as one little-endian word. Every target this
// builds for (x86-64, ARM, WebAssembly) is little-endian.
static_assert(std::endian::native == std::endian::little, "pack8 assumes a little-endian target");

// Eight one-byte pixels (0 or 1), leftmost first, packed into one PBM byte
// with the leftmost pixel in the most significant bit.
inline unsigned pack8(const unsigned char* px) {
    std::uint64_t v;
    std::memcpy(&v, px, 8);
    // Byte i of v holds pixel i in bit 8i; the multiply gathers bit 8i into
    // bit 63 - i, so the top byte is the packed result.
    return static_cast<unsigned>((v * 0x8040201008040201ULL) >> 56);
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

int pm_error_throws = 0;

void pbm_init(int* argcP, char* argv[]) {
    if (*argcP > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
        const char* slash = std::strrchr(argv[0], '/');
        program_name = slash != nullptr && slash[1] != '\0' ? slash + 1 : argv[0];
    }
}

void pm_error(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    if (pm_error_throws) {
        pm_fatal fatal;
        std::vsnprintf(fatal.message, sizeof fatal.message, format, args);
        va_end(args);
        throw fatal;
    }
    std::fprintf(stderr, "%s: ", program_name);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::exit(1);
}

std::FILE* pm_openr(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr)
        pm_error("%s: %s\n", name, std::strerror(errno));
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        pm_error("%s: %s\n", name, std::strerror(EISDIR));
    }
    return f;
}

void pm_close(std::FILE* f) {
    std::fclose(f);
}

int pm_readlittleshort(std::FILE* f, short* s) {
    int lo = std::getc(f);
    if (lo == EOF)
        return -1;
    int hi = std::getc(f);
    if (hi == EOF)
        return -1;
    *s = static_cast<short>(static_cast<std::uint16_t>(lo | (hi << 8)));
    return 0;
}

unsigned char** pm_allocarray(std::size_t cols, std::size_t rows, std::size_t elsize) {
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    if (elsize != 0 && cols > max / elsize)
        return nullptr;
    const std::size_t row_bytes = cols * elsize;
    // The row pointers come first; the pixels start at the next multiple of
    // 8 bytes, whatever the size of a pointer.
    if (rows > (max - 7) / sizeof(unsigned char*))
        return nullptr;
    const std::size_t index_bytes = (rows * sizeof(unsigned char*) + 7) & ~std::size_t{7};
    if (row_bytes != 0 && rows > max / row_bytes)
        return nullptr;
    const std::size_t data_bytes = rows * row_bytes;
    if (data_bytes > max - index_bytes - 1)
        return nullptr;
    // One extra byte keeps the request non-zero for an empty array.
    void* block = std::malloc(index_bytes + data_bytes + 1);
    if (block == nullptr)
        return nullptr;
    unsigned char** array = static_cast<unsigned char**>(block);
    unsigned char* data = static_cast<unsigned char*>(block) + index_bytes;
    for (std::size_t i = 0; i < rows; ++i)
        array[i] = data + i * row_bytes;
    return array;
}

void pm_freearray(unsigned char** array, std::size_t /*rows*/) {
    std::free(array);
}

int pbm_writepbm(std::FILE* f, unsigned char** bits, std::size_t cols, std::size_t rows, int plain) {
    out_buffer* o = static_cast<out_buffer*>(std::malloc(sizeof(out_buffer)));
    if (o == nullptr)
        return -1;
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
        o->error = errno;
    }
    const int failed = o->failed;
    const int error = o->error;
    std::free(o);
    if (failed) {
        errno = error;
        return -1;
    }
    return 0;
}
