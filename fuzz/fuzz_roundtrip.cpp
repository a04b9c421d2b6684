// Fuzz target: any bitmap, encoded by tessly-encode, converts back to
// itself through tessly. A difference, or a refusal, aborts.
//
// Byte 0 chooses the options (bit 0 -2, bit 1 -d, bit 2 -i, bit 3 plain
// PBM input), byte 1 the width (1 to 256 pixels), byte 2 the height (0 to
// 255 rows); the pixels are the bits of the rest, repeated as needed (all
// white when there is no rest).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encoder.h"
#include "fuzz_target.h"
#include "tessly.h"

namespace {

// Runs an entry over bytes on `input`; aborts when it fails.
template <typename Flags>
std::string run(int (*entry)(const unsigned char*, std::size_t, Flags, pm_bytes_result*), const std::string& input,
                Flags flags) {
    pm_bytes_result result;
    if (entry(reinterpret_cast<const unsigned char*>(input.data()), input.size(), flags, &result) != 0) {
        std::fprintf(stderr, "round trip refused: %s", result.message.c_str());
        std::abort();
    }
    return std::string(result.output.begin(), result.output.end());
}

} // namespace

int fuzz_outcome(const std::uint8_t* data, std::size_t size, char*, std::size_t) {
    if (size < 3)
        return 0;
    const int byte_runs = data[0] & 1, twice = (data[0] >> 1) & 1, inverted = (data[0] >> 2) & 1;
    const bool plain = (data[0] >> 3) & 1;
    const int cols = data[1] + 1, rows = data[2];
    const std::uint8_t* bits = data + 3;
    const std::size_t nbits = 8 * (size - 3);
    const int w = (cols + 7) / 8;
    // The picture, and what tessly must give back: the rows widened with
    // white, each twice with -d.
    std::string pbm = std::string(plain ? "P1" : "P4") + " " + std::to_string(cols) + " " +
                      std::to_string(twice ? 2 * rows : rows) + "\n";
    std::string expected = "P4\n" + std::to_string(8 * w) + " " + std::to_string(twice ? 2 * rows : rows) + "\n";
    std::size_t next = 0;
    for (int y = 0; y < rows; ++y) {
        std::string packed(static_cast<std::size_t>(w), '\0');
        std::string digits;
        for (int x = 0; x < cols; ++x, ++next) {
            const int black = nbits != 0 ? (bits[(next % nbits) / 8] >> (next % 8)) & 1 : 0;
            packed[static_cast<std::size_t>(x / 8)] |= static_cast<char>(black << (7 - x % 8));
            digits.push_back(black ? '1' : '0');
        }
        for (int copy = 0; copy <= twice; ++copy) {
            pbm += plain ? digits + "\n" : packed;
            expected += packed;
        }
    }
    const std::string mda = run(encode_pbm_bytes, pbm, encode_flags{byte_runs, twice, inverted});
    const std::string back = run(convert_mda_bytes, mda, convert_flags{0, twice, inverted});
    if (back != expected) {
        std::fprintf(stderr, "round trip changed the picture (%d x %d, options %d)\n", cols, rows, data[0]);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_outcome(data, size, nullptr, 0);
    return 0;
}
