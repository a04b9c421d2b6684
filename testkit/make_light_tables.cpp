// Writes maplib's tables of light: make_light_tables DIR writes
// DIR/light_tables.cpp, which maplib keeps as it is written here.
//
//   the light of each 16-bit sRGB sample s, by the sRGB transfer function,
//     on a scale of 2^24 (pm_light_white), rounded to nearest: 65536
//     values, kept small as the first step and then each step's change,
//     always -1, 0, 1 or 2, in two bits each (pm_srgb_light_changes, 16 to
//     a word, the first in the lowest bits); pm_srgb_to_linear() adds them
//     up once, so a page or a program carries 16 KiB instead of 256;
//   pm_srgb8_from_light[k]: for k = 1 to 255, the least light (on the same
//     scale, rounded up) that the 8-bit sRGB grey k stands for: light at
//     or above it is shown as k or lighter.
//
// The programs look these up, so every system gives the same bytes
// whatever its pow; this generator computes them once in long double and
// checks that no value lies near a rounding tie, where a last bit could
// decide.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr long double scale = 16777216.0L; // 2^24

// The sRGB transfer function: an encoded value 0 to 1 to its light.
long double decode(long double c) {
    return c <= 0.04045L ? c / 12.92L : std::pow((c + 0.055L) / 1.055L, 2.4L);
}

// The value's distance from the nearest rounding tie (x.5), as a check.
long double from_tie(long double v) {
    const long double f = v - std::floor(v);
    return std::fabs(f - 0.5L);
}

// Its distance from the nearest whole number, for values rounded up.
long double from_whole(long double v) {
    const long double f = v - std::floor(v);
    return f < 0.5L ? f : 1 - f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_light_tables DIR\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/light_tables.cpp";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return 1;
    }
    std::fprintf(f, "// Written by testkit/make_light_tables.cpp, which says how; do not edit.\n"
                    "#include \"maplib.h\"\n"
                    "\n");
    long long light[65536];
    for (int s = 0; s < 65536; ++s) {
        const long double v = decode(s / 65535.0L) * scale;
        light[s] = std::llround(v);
        if (from_tie(v) < 1e-6L || (s > 0 && light[s] <= light[s - 1])) {
            std::fprintf(stderr, "make_light_tables: sample %d: %.9Lf is too near a tie or not increasing\n", s, v);
            return 1;
        }
    }
    if (light[0] != 0 || light[65535] != static_cast<long long>(scale)) {
        std::fprintf(stderr, "make_light_tables: the ends are not 0 and white\n");
        return 1;
    }
    std::fprintf(f,
                 "const std::uint32_t pm_srgb_light_first_step = %lld;\n"
                 "\n"
                 "const std::uint32_t pm_srgb_light_changes[4096] = {\n",
                 light[1] - light[0]);
    std::uint32_t word = 0;
    for (int s = 2; s < 65536 + 2; ++s) {
        // The change of step from sample s - 1 to s, plus 1 (0 to 3); the
        // last two slots are 1 (no change) and never read.
        long long code = 1;
        if (s < 65536) {
            code = light[s] - 2 * light[s - 1] + light[s - 2] + 1;
            if (code < 0 || code > 3) {
                std::fprintf(stderr, "make_light_tables: sample %d: a change of step of %lld\n", s, code - 1);
                return 1;
            }
        }
        const int slot = (s - 2) % 16;
        word |= static_cast<std::uint32_t>(code) << (2 * slot);
        if (slot == 15) {
            const int index = (s - 2) / 16;
            std::fprintf(f, "%s0x%08lx,%s", index % 6 == 0 ? "    " : " ", static_cast<unsigned long>(word),
                         index % 6 == 5 || index == 4095 ? "\n" : "");
            word = 0;
        }
    }
    std::fprintf(f, "};\n"
                    "\n"
                    "const std::uint32_t pm_srgb8_from_light[256] = {\n"
                    "    0,");
    for (int k = 1; k < 256; ++k) {
        const long double v = decode((k - 0.5L) / 255) * scale;
        if (from_whole(v) < 1e-6L) {
            std::fprintf(stderr, "make_light_tables: grey %d: %.9Lf is too near a whole number\n", k, v);
            return 1;
        }
        std::fprintf(f, "%s%lld,%s", k % 8 == 0 ? "    " : " ", static_cast<long long>(std::ceil(v)),
                     k % 8 == 7 || k == 255 ? "\n" : "");
    }
    std::fprintf(f, "};\n");
    if (std::fclose(f) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    return 0;
}
