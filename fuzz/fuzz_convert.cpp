// libFuzzer target: the whole conversion on arbitrary bytes.
//
// The input is an MDA file; the low three bits of byte 4 (inside the part
// of the header that tessly never examines) choose -a, -d and -i. Fatal
// reports come back as pm_fatal through the library's in-process seam.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_convert.h"
#include "maplib.h"
#include "tessly.h"

namespace {

// The harness alone caps the plane, so that huge but legal headers are not
// reported as out-of-memory findings. The program has no such cap.
constexpr std::size_t max_plane_pixels = std::size_t{1} << 18;

std::FILE* sink() {
    static std::FILE* null_output = std::fopen("/dev/null", "wb");
    return null_output;
}

} // namespace

int convert_for_fuzzing(const std::uint8_t* data, std::size_t size, char* message, std::size_t message_size) {
    conv = conversion_state{};
    if (size > 4) {
        conv.ascii_output = data[4] & 1;
        conv.double_height = (data[4] >> 1) & 1;
        conv.invert_colours = (data[4] >> 2) & 1;
    }
    // fmemopen wants a non-empty buffer; an empty input reads as /dev/null.
    conv.input = size != 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
    if (conv.input == nullptr)
        std::abort();
    int result = convert_ok;
    pm_error_throws = 1;
    try {
        read_header();
        const std::size_t pixels =
            8 * static_cast<std::size_t>(conv.bytes_per_row) * static_cast<std::size_t>(conv.out_rows);
        if (pixels > max_plane_pixels) {
            result = convert_too_large;
        } else {
            allocate_plane();
            decode_body();
            if (write_image(sink()) != 0)
                std::abort(); // /dev/null takes everything
        }
    } catch (const pm_fatal& fatal) {
        result = convert_failed;
        if (message != nullptr)
            std::snprintf(message, message_size, "%s", fatal.message);
    }
    pm_error_throws = 0;
    release_conversion();
    std::fclose(conv.input);
    conv.input = nullptr;
    return result;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    convert_for_fuzzing(data, size, nullptr, 0);
    return 0;
}
