// The page's entry into the converter: bytes in, PBM bytes or tessly's
// message out, through the same convert_mda_bytes as every other face.
// JavaScript calls tessly_convert, reads the result, then tessly_release.
#include <cstring>
#include <emscripten/emscripten.h>

#include "tessly.h"

namespace {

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

} // extern "C"
