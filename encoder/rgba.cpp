// The page's entry: canvas pixels, encoded as the PAM image they make.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "encoder.h"

// Puts a PAM header before a copy of the RGBA pixels and hands the whole to encode_pbm_bytes, so
// the canvas needs no encoding path of its own.
int encode_rgba_bytes(const unsigned char* rgba, int width, int height, encode_flags flags,
                      pm_bytes_result* result) {
    if (width < 0 || height < 0) {
        *result = pm_bytes_result{};
        result->message = "Invalid picture dimensions (" + std::to_string(width) + " x " + std::to_string(height) +
                          ")\n";
        return -1;
    }
    const std::string header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                               "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    std::vector<unsigned char> pam;
    try {
        // Dividing avoids the overflow that 4 * w * h could have: with a 32-bit size_t, 40000 x
        // 40000 is refused here, through the same handler as a failed allocation. The test of w
        // prevents a division by zero.
        if (w != 0 && h > (SIZE_MAX - header.size()) / 4 / w)
            throw std::bad_alloc();
        const std::size_t pixels = 4 * w * h;
        pam.resize(header.size() + pixels);
        std::memcpy(pam.data(), header.data(), header.size());
        // With a side of 0, rgba is not read.
        if (pixels != 0)
            std::memcpy(pam.data() + header.size(), rgba, pixels);
    } catch (const std::bad_alloc&) {
        *result = pm_bytes_result{};
        result->message = "Not enough memory for encoding.\n";
        return -1;
    }
    return encode_pbm_bytes(pam.data(), pam.size(), flags, result);
}
