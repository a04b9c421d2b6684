// Fuzz target: any black and white picture, encoded by tessly-encode,
// converts back to itself through tessly. A difference, or a refusal,
// aborts.
//
// Byte 0 chooses the options (bit 0 -2, bit 1 every row twice and -d, bit
// 2 -i, bit 3 a plain form), how the rest gives the pixels (bit 4), the
// form of the picture (bits 5 and 6: PBM; PGM of maxval 255; PPM of maxval
// 65535; PAM RGB_ALPHA of maxval 1000, its white pixels transparent in any
// colour) and, with every row twice, -s instead of -d (bit 7: the mean of
// two equal rows is the row). Bytes 1 and 2 give the width, 1 to 4096
// pixels (up to 512 bytes, past the 128-byte runs and 129-byte literals of
// a row packet); byte 3 the height, 0 to 63 rows (bits 0 to 5) but no more
// than make 16384 pixels, and the dithering (bits 6 and 7), which must
// leave pure black and white alone.
// The rest is the picture's bytes, 8 pixels each, the most significant bit
// leftmost and a set bit black: as they are (bit 4 clear), or as pairs of
// a count and a byte, count + 1 copies of the byte (bit 4 set), so that
// long runs take few input bytes. They repeat as needed; with no rest the
// picture is white.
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

// The conversion back, with no pixel limit.
int convert_all(const unsigned char* data, std::size_t size, convert_flags flags, pm_bytes_result* result) {
    return convert_mda_bytes(data, size, flags, 0, result);
}

// The picture's bytes from the fuzzer's rest, as described above, at most
// `needed` of them.
std::string picture_bytes(const std::uint8_t* rest, std::size_t size, bool pairs, std::size_t needed) {
    if (!pairs)
        return std::string(rest, rest + (size < needed ? size : needed));
    std::string bytes;
    for (std::size_t i = 0; i + 1 < size && bytes.size() < needed; i += 2)
        bytes.append(static_cast<std::size_t>(rest[i]) + 1, static_cast<char>(rest[i + 1]));
    return bytes;
}

// One row of the picture in the chosen form: PBM raw or plain, or samples
// of grey or colour; `salt` varies the colour of transparent pixels.
void append_row(std::string* image, const std::string& packed, int cols, int form, bool plain, unsigned salt) {
    if (form == 0 && !plain) {
        *image += packed;
        return;
    }
    for (int x = 0; x < cols; ++x) {
        const bool black = (packed[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
        if (form == 0) {
            image->push_back(black ? '1' : '0');
            continue;
        }
        // The samples of the pixel.
        int samples[4], count = 0;
        if (form == 1) {
            samples[count++] = black ? 0 : 255;
        } else if (form == 2) {
            for (int k = 0; k < 3; ++k)
                samples[count++] = black ? 0 : 65535;
        } else {
            for (int k = 0; k < 3; ++k)
                samples[count++] = black ? 0 : static_cast<int>((salt * 7 + static_cast<unsigned>(x) * 13 + k) % 1001);
            samples[count++] = black ? 1000 : 0;
        }
        for (int k = 0; k < count; ++k) {
            const int maxval = form == 1 ? 255 : form == 2 ? 65535 : 1000;
            if (plain) {
                char digits[8];
                image->append(digits, static_cast<std::size_t>(std::snprintf(digits, sizeof digits, "%d ", samples[k])));
            } else {
                if (maxval > 255)
                    image->push_back(static_cast<char>(samples[k] >> 8));
                image->push_back(static_cast<char>(samples[k] & 0xFF));
            }
        }
    }
    if (plain)
        *image += "\n";
}

} // namespace

int fuzz_outcome(const std::uint8_t* data, std::size_t size, char*, std::size_t) {
    if (size < 4)
        return 0;
    const int byte_runs = data[0] & 1, twice = (data[0] >> 1) & 1, inverted = (data[0] >> 2) & 1;
    const bool plain = (data[0] >> 3) & 1;
    const int form = (data[0] >> 5) & 3;
    const int squash = twice && (data[0] >> 7);
    // At most 16384 pixels a picture (each row counted once), so that every
    // run is quick: the widest pictures have up to 4 rows.
    const int cols = 1 + (data[1] | data[2] << 8) % 4096;
    const int rows = (data[3] & 63) < 16384 / cols ? data[3] & 63 : 16384 / cols;
    const int w = (cols + 7) / 8;
    const std::string source =
        picture_bytes(data + 4, size - 4, (data[0] >> 4) & 1, static_cast<std::size_t>(w) * rows);
    // The picture, and what tessly must give back: the rows widened with
    // white, each twice with -d or -s.
    const std::string size_line = std::to_string(cols) + " " + std::to_string(twice ? 2 * rows : rows) + "\n";
    const char* const magic[2][4] = {{"P4", "P5", "P6", "P7"}, {"P1", "P2", "P3", "P7"}};
    std::string image = std::string(magic[plain][form]) + "\n";
    if (form == 3)
        image += "WIDTH " + std::to_string(cols) + "\nHEIGHT " + std::to_string(twice ? 2 * rows : rows) +
                 "\nDEPTH 4\nMAXVAL 1000\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    else
        image += size_line + (form == 1 ? "255\n" : form == 2 ? "65535\n" : "");
    std::string expected = "P4\n" + std::to_string(8 * w) + " " + std::to_string(twice ? 2 * rows : rows) + "\n";
    std::size_t next = 0;
    for (int y = 0; y < rows; ++y) {
        std::string packed(static_cast<std::size_t>(w), '\0');
        for (int x = 0; x < w; ++x, ++next)
            packed[static_cast<std::size_t>(x)] = source.empty() ? '\0' : source[next % source.size()];
        if (cols % 8 != 0) // the columns past the picture are white
            packed.back() = static_cast<char>(packed.back() & (0xFF00 >> (cols % 8)));
        for (int copy = 0; copy <= twice; ++copy) {
            append_row(&image, packed, cols, form, plain && form != 3, static_cast<unsigned>(y * 2 + copy));
            expected += packed;
        }
    }
    encode_flags flags{byte_runs, twice && !squash, inverted};
    flags.squash = squash;
    flags.dither = data[3] >> 6;
    const std::string mda = run(encode_pbm_bytes, image, flags);
    const std::string back = run(convert_all, mda, convert_flags{0, twice, inverted});
    if (back != expected) {
        std::fprintf(stderr, "round trip changed the picture (%d x %d, options %d, %d)\n", cols, rows, data[0],
                     data[3]);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_outcome(data, size, nullptr, 0);
    return 0;
}
