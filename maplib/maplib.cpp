// maplib: start-up, input, pixel arrays, PBM output and fatal reports.
#include "maplib.h"

#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <sys/stat.h>

// On Linux, large blocks are mapped and populated in one call (see
// get_block). Elsewhere, and under AddressSanitizer, which checks the
// bounds of malloc'd blocks only, they come from malloc.
#if defined(__SANITIZE_ADDRESS__)
#define MAPLIB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MAPLIB_SANITIZED 1
#endif
#endif
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif
#if defined(__linux__) && !defined(MAPLIB_SANITIZED)
#define MAPLIB_MAP_BLOCKS 1
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Memory for the pixel array and the output buffer.
//
// The first touch of each 4 KiB page of a fresh block is a page fault, and
// those faults were most of a conversion's wall time: the pixel array holds
// eight bytes for every output byte. So on Linux a block of 32 KiB or more
// is mapped with its pages populated in one call. One of 128 KiB or more
// is mapped 2 MiB-aligned instead, with transparent huge pages requested
// when the kernel offers them, and populated: one huge page per 2 MiB, and
// fewer TLB misses while the block is filled and read. (Measured: from
// 128 KiB, zeroing a whole huge page costs less than populating the 4 KiB
// pages; the PCW screen's 184 KiB plane converts faster so.) Both are hints:
// where they are refused, the block behaves as any other memory.
#if defined(MAPLIB_MAP_BLOCKS)
constexpr std::size_t map_minimum = std::size_t{32} << 10;
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t huge_minimum = std::size_t{128} << 10;
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it harmlessly
#endif

// Whether the kernel gives transparent huge pages to a region that asks
// ("always" or "madvise" in its setting). Read once.
int huge_pages_offered() {
    static int offered = -1;
    if (offered < 0) {
        offered = 0;
        const int fd = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char text[128];
            const ssize_t n = read(fd, text, sizeof text - 1);
            close(fd);
            text[n > 0 ? n : 0] = '\0';
            offered = std::strstr(text, "[always]") != nullptr || std::strstr(text, "[madvise]") != nullptr;
        }
    }
    return offered;
}

// A mapping of `length` bytes that starts on a multiple of 2 MiB, or null.
void* map_huge_aligned(std::size_t length) {
    void* raw = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (at + huge_page - 1) & ~(huge_page - 1);
    const std::size_t head = start - at;
    if (head != 0)
        munmap(raw, head);
    if (huge_page - head != 0)
        munmap(reinterpret_cast<void*>(start + length), huge_page - head);
    return reinterpret_cast<void*>(start);
}
#endif

// A block of at least `size` bytes (not cleared), or null. *length is what
// put_block needs to release it.
unsigned char* get_block(std::size_t size, std::size_t* length) {
#if defined(MAPLIB_MAP_BLOCKS)
    if (size >= map_minimum && size <= std::numeric_limits<std::size_t>::max() / 2) {
        void* block = nullptr;
        std::size_t mapped = size;
        if (size >= huge_minimum && huge_pages_offered()) {
            mapped = (size + huge_page - 1) & ~(huge_page - 1);
            block = map_huge_aligned(mapped);
            if (block != nullptr) {
                madvise(block, mapped, MADV_HUGEPAGE);
                madvise(block, mapped, MADV_POPULATE_WRITE);
            }
        } else {
            block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            if (block == MAP_FAILED)
                block = nullptr;
        }
        *length = mapped;
        return static_cast<unsigned char*>(block);
    }
#endif
    *length = 0;
    return static_cast<unsigned char*>(std::malloc(size));
}

void put_block(unsigned char* block, std::size_t length) {
#if defined(MAPLIB_MAP_BLOCKS)
    if (length != 0) {
        munmap(block, length);
        return;
    }
#endif
    (void)length;
    std::free(block);
}

const char* program_name = "tessly";

// Output goes through this buffer so that the image leaves in large writes.
constexpr std::size_t out_buffer_size = 1 << 16;

struct out_buffer {
    std::FILE* f;
    std::size_t used;
    int failed;
    int error;          // errno of the first failed write
    std::size_t length; // for put_block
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

// Set while pm_run_caught runs its function: pm_error throws pm_fatal.
int pm_error_throws = 0;

struct pm_fatal {
    char message[256];
};

} // namespace

const char pm_terms[] = "This is free software under the MIT License: you may redistribute it\n"
                        "and change it under its terms. It comes without any warranty.\n";

void pm_flush_stdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        pm_error("Cannot write to standard output: %s\n", std::strerror(pm_write_errno()));
}

int pm_write_errno() {
#if defined(_WIN32)
    const DWORD error = GetLastError();
    if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
        return EPIPE;
    // The C runtime reports those errors as EINVAL, and may have cleared
    // the Windows error by now; a write into a pipe fails with EINVAL for
    // no other reason.
    if (errno == EINVAL && GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE)
        return EPIPE;
#endif
    return errno;
}

void pbm_init(int* argcP, char* argv[]) {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (*argcP < 1 || argv[0] == nullptr)
        return;
    const char* name = argv[0];
    for (const char* p = argv[0]; *p != '\0'; ++p)
#if defined(_WIN32)
        if ((*p == '/' || *p == '\\') && p[1] != '\0')
#else
        if (*p == '/' && p[1] != '\0')
#endif
            name = p + 1;
    if (*name == '\0')
        return;
    program_name = name;
#if defined(_WIN32)
    // "tessly.exe" reports as "tessly", as on other systems.
    static char bare[256];
    const std::size_t n = std::strlen(name);
    if (n > 4 && n - 4 < sizeof bare && _stricmp(name + n - 4, ".exe") == 0) {
        std::memcpy(bare, name, n - 4);
        bare[n - 4] = '\0';
        program_name = bare;
    }
#endif
}

#if defined(_WIN32)
namespace {

// UTF-8 and UTF-16 strings, allocated; null when memory runs out.
char* to_utf8(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    char* s = n > 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(n))) : nullptr;
    if (s != nullptr)
        WideCharToMultiByte(CP_UTF8, 0, w, -1, s, n, nullptr, nullptr);
    return s;
}

wchar_t* to_utf16(const char* s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    wchar_t* w = n > 0 ? static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<std::size_t>(n))) : nullptr;
    if (w != nullptr)
        MultiByteToWideChar(CP_UTF8, 0, s, -1, w, n);
    return w;
}

} // namespace

char** pm_utf8_arguments(int argc, wchar_t** wargv) {
    char** argv = static_cast<char**>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char*)));
    for (int i = 0; argv != nullptr && i < argc; ++i)
        if ((argv[i] = to_utf8(wargv[i])) == nullptr)
            argv = nullptr;
    if (argv == nullptr)
        pm_error("Not enough memory for the arguments\n");
    return argv;
}
#endif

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
#if defined(_WIN32)
    // The name is UTF-8 (pm_utf8_arguments); Windows opens UTF-16 names.
    wchar_t* wide = to_utf16(name);
    std::FILE* f = wide != nullptr ? _wfopen(wide, L"rb") : nullptr;
    const int error = wide != nullptr ? errno : ENOMEM;
    // Windows will not open a directory; say so as other systems do.
    struct _stat64 st;
    const int directory = f == nullptr && wide != nullptr && _wstat64(wide, &st) == 0 && (st.st_mode & _S_IFDIR);
    std::free(wide);
    if (f == nullptr)
        pm_error("%s: %s\n", name, std::strerror(directory ? EISDIR : error));
#else
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr)
        pm_error("%s: %s\n", name, std::strerror(errno));
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        pm_error("%s: %s\n", name, std::strerror(EISDIR));
    }
#endif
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

// An array is one block: a word giving the block's length for put_block,
// the row pointers, then the rows from the next multiple of 8 bytes.
constexpr std::size_t array_prefix = 16;

unsigned char** pm_allocarray(std::size_t cols, std::size_t rows, std::size_t elsize) {
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    if (elsize != 0 && cols > max / elsize)
        return nullptr;
    const std::size_t row_bytes = cols * elsize;
    // The pixels start at the next multiple of 8 bytes after the pointers,
    // whatever the size of a pointer.
    if (rows > (max - array_prefix - 7) / sizeof(unsigned char*))
        return nullptr;
    const std::size_t index_bytes = (array_prefix + rows * sizeof(unsigned char*) + 7) & ~std::size_t{7};
    if (row_bytes != 0 && rows > max / row_bytes)
        return nullptr;
    const std::size_t data_bytes = rows * row_bytes;
    if (data_bytes > max - index_bytes)
        return nullptr;
    std::size_t length = 0;
    unsigned char* block = get_block(index_bytes + data_bytes, &length);
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &length, sizeof length);
    unsigned char** array = reinterpret_cast<unsigned char**>(block + array_prefix);
    unsigned char* data = block + index_bytes;
    for (std::size_t i = 0; i < rows; ++i)
        array[i] = data + i * row_bytes;
    return array;
}

void pm_freearray(unsigned char** array, std::size_t /*rows*/) {
    if (array == nullptr)
        return;
    unsigned char* block = reinterpret_cast<unsigned char*>(array) - array_prefix;
    std::size_t length;
    std::memcpy(&length, block, sizeof length);
    put_block(block, length);
}

int pbm_writepbm(std::FILE* f, unsigned char** bits, std::size_t cols, std::size_t rows, int plain) {
    std::size_t length = 0;
    unsigned char* block = get_block(sizeof(out_buffer), &length);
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
    put_block(reinterpret_cast<unsigned char*>(o), o->length);
    if (failed) {
        errno = error;
        return -1;
    }
    return 0;
}

int pm_run_caught(void (*run)(void* context), void* context, char* message, std::size_t message_size) {
    int result = 0;
    pm_error_throws = 1;
    try {
        run(context);
    } catch (const pm_fatal& fatal) {
        std::snprintf(message, message_size, "%s", fatal.message);
        result = -1;
    }
    pm_error_throws = 0;
    return result;
}

namespace {

int pbm_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips whitespace and comments; returns the next character (or EOF).
int skip_space_and_comments(std::FILE* f) {
    for (;;) {
        int c = pm_getc(f);
        if (c == '#') {
            do
                c = pm_getc(f);
            while (c != '\n' && c != '\r' && c != EOF);
        }
        if (c == EOF || !pbm_space(c))
            return c;
    }
}

// Reads one header number; `what` names it in the report.
int read_header_number(std::FILE* f, const char* what) {
    int c = skip_space_and_comments(f);
    if (c == EOF)
        pm_error("Invalid PBM header (the %s is missing)\n", what);
    if (c < '0' || c > '9')
        pm_error("Invalid PBM header (the %s is not a number)\n", what);
    long long value = 0;
    do {
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<int>::max())
            pm_error("Invalid PBM header (the %s is too large)\n", what);
        c = pm_getc(f);
    } while (c >= '0' && c <= '9');
    // The character after the number is whitespace, a comment or the end;
    // it goes back so the next read sees it.
    if (c != EOF)
        ungetc(c, f);
    return static_cast<int>(value);
}

} // namespace

void pbm_readpbminit(std::FILE* f, int* cols, int* rows, int* format) {
    const int p = pm_getc(f);
    const int kind = p == 'P' ? pm_getc(f) : EOF;
    if (kind == '1' || kind == '4') {
        *format = kind == '1' ? pbm_plain_format : pbm_raw_format;
    } else if (kind == '2' || kind == '3' || kind == '5' || kind == '6' || kind == '7') {
        pm_error("Not a PBM image (P%c is a greyscale or colour map, not a bitmap)\n", kind);
    } else if (p == EOF) {
        pm_error("Not a PBM image (the input is empty)\n");
    } else {
        pm_error("Not a PBM image\n");
    }
    *cols = read_header_number(f, "width");
    *rows = read_header_number(f, "height");
    if (*format == pbm_raw_format) {
        const int c = pm_getc(f);
        if (c != EOF && !pbm_space(c))
            pm_error("Invalid PBM header (no whitespace after the height)\n");
        // At the end of the input, only a picture without rows is whole;
        // the first row read reports the rest.
    }
}

void pbm_readpbmrow_packed(std::FILE* f, unsigned char* packed, int cols, int format) {
    const std::size_t bytes = (static_cast<std::size_t>(cols) + 7) / 8;
    if (format == pbm_raw_format) {
        if (std::fread(packed, 1, bytes, f) != bytes)
            pm_error("Unexpected end of PBM file\n");
        if (cols % 8 != 0)
            packed[bytes - 1] = static_cast<unsigned char>(packed[bytes - 1] & (0xFF00u >> (cols % 8)));
        return;
    }
    std::memset(packed, 0, bytes);
    for (int x = 0; x < cols; ++x) {
        const int c = skip_space_and_comments(f);
        if (c == '1')
            packed[x / 8] = static_cast<unsigned char>(packed[x / 8] | (0x80u >> (x % 8)));
        else if (c == EOF)
            pm_error("Unexpected end of PBM file\n");
        else if (c != '0')
            pm_error(c >= 0x20 && c < 0x7F ? "Invalid character '%c' in plain PBM pixels\n"
                                           : "Invalid byte 0x%02X in plain PBM pixels\n",
                     c);
    }
}
