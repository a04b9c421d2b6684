// The page's entry into the converter: bytes in, PBM bytes or tessly's
// message out, through the same convert_mda_bytes as every other face.
// The page's worker (worker.js) calls tessly_convert, reads the result,
// then calls tessly_release.
#include <cstddef>
#include <malloc.h>
#include <emscripten/emscripten.h>

#include "tessly.h"

namespace {

// The module's memory cap, set by web/CMakeLists.txt with the link flag.
constexpr std::size_t page_memory = TESSLY_PAGE_MEMORY;

// The largest pixel plane the page converts: 256 MiB, one byte a pixel, so
// 2^28 pixels (16384 x 16384). Raw PBM holds a pixel in an eighth of a
// byte; the output stream doubles its buffer as it grows, keeping the old
// one while it moves, and is then copied once: with the plane, at most
// about one and a half bytes a pixel.
constexpr std::size_t plane_limit = std::size_t{256} << 20;
static_assert(plane_limit / 2 * 3 <= page_memory / 2, "a raw conversion must fit well under the memory cap");

// Plain PBM (-a) writes two bytes a pixel and a newline a line: the same
// reckoning gives about seven bytes a pixel, so its plane limit is a
// quarter as large.
constexpr std::size_t ascii_plane_limit = plane_limit / 4;
static_assert(ascii_plane_limit * 7 <= page_memory / 2, "a plain conversion must fit well under the memory cap");

pm_bytes_result result; // the last conversion's image or message

} // namespace

extern "C" {

// Frees the last result.
EMSCRIPTEN_KEEPALIVE void tessly_release() {
    result = pm_bytes_result{};
}

// Converts `size` bytes at `data` with the three options (0 or 1). Returns
// 0, with the image at tessly_output, or -1 with tessly_message.
EMSCRIPTEN_KEEPALIVE int tessly_convert(const unsigned char* data, int size, int ascii, int double_height,
                                        int invert) {
    tessly_release();
    max_plane_bytes = ascii != 0 ? ascii_plane_limit : plane_limit;
    const int status = convert_mda_bytes(data, size > 0 ? static_cast<std::size_t>(size) : 0,
                                         convert_flags{ascii != 0, double_height != 0, invert != 0}, &result);
    // The message without its newline.
    if (!result.message.empty() && result.message.back() == '\n')
        result.message.pop_back();
    return status;
}

EMSCRIPTEN_KEEPALIVE const unsigned char* tessly_output() {
    return result.output.data();
}

EMSCRIPTEN_KEEPALIVE int tessly_output_size() {
    return static_cast<int>(result.output.size());
}

EMSCRIPTEN_KEEPALIVE const char* tessly_message() {
    return result.message.c_str();
}

// The bytes the module's allocator has handed out and not had back: the
// tests check that a conversion and its release leave it as it was.
EMSCRIPTEN_KEEPALIVE double tessly_heap_in_use() {
    return static_cast<double>(mallinfo().uordblks);
}

} // extern "C"
