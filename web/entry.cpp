// The page's entry into the converter: bytes in, PBM bytes or tessly's
// message out, through the same convert_mda_in_process as every other face.
// JavaScript calls tessly_convert, reads the result, then tessly_release.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emscripten/emscripten.h>

#include "tessly.h"

namespace {

char* output;           // the PBM image, or null
std::size_t output_size;
char message[256];      // the failure's message, without its newline

} // namespace

extern "C" {

// Frees the last result.
EMSCRIPTEN_KEEPALIVE void tessly_release() {
    std::free(output);
    output = nullptr;
    output_size = 0;
    message[0] = '\0';
}

// Converts `size` bytes at `data` with the three options (0 or 1). Returns
// 0, with the image at tessly_output, or -1 with tessly_message.
EMSCRIPTEN_KEEPALIVE int tessly_convert(const unsigned char* data, int size, int ascii, int double_height,
                                        int invert) {
    tessly_release();
    // fmemopen wants at least one byte: an empty input is a one-byte
    // stream already read to its end.
    static unsigned char nothing[1];
    std::FILE* in = size > 0 ? fmemopen(const_cast<unsigned char*>(data), static_cast<std::size_t>(size), "rb")
                             : fmemopen(nothing, 1, "rb");
    if (in != nullptr && size <= 0)
        std::fgetc(in);
    std::FILE* out = open_memstream(&output, &output_size);
    int result = -1;
    if (in == nullptr || out == nullptr) {
        std::snprintf(message, sizeof message, "Not enough memory for conversion.");
    } else {
        result = convert_mda_in_process(in, out, convert_flags{ascii != 0, double_height != 0, invert != 0}, message,
                                        sizeof message);
    }
    if (in != nullptr)
        std::fclose(in);
    if (out != nullptr)
        std::fclose(out);
    const std::size_t n = std::strlen(message);
    if (n > 0 && message[n - 1] == '\n')
        message[n - 1] = '\0';
    if (result != 0) {
        std::free(output);
        output = nullptr;
        output_size = 0;
    }
    return result;
}

EMSCRIPTEN_KEEPALIVE const char* tessly_output() {
    return output;
}

EMSCRIPTEN_KEEPALIVE int tessly_output_size() {
    return static_cast<int>(output_size);
}

EMSCRIPTEN_KEEPALIVE const char* tessly_message() {
    return message;
}

} // extern "C"
