// Writes maplib's tables of light: make_light_tables DIR writes
// DIR/light_tables.cpp, which maplib keeps as it is written here.
//
//   pm_srgb_to_linear[s]: the light of the 16-bit sRGB sample s, by the
//     sRGB transfer function, on a scale of 2^24 (pm_light_white), rounded
//     to nearest;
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
                    "\n"
                    "const std::uint32_t pm_srgb_to_linear[65536] = {\n");
    long long previous = -1;
    for (int s = 0; s < 65536; ++s) {
        const long double v = decode(s / 65535.0L) * scale;
        const long long light = std::llround(v);
        if (from_tie(v) < 1e-6L || light <= previous) {
            std::fprintf(stderr, "make_light_tables: sample %d: %.9Lf is too near a tie or not increasing\n", s, v);
            return 1;
        }
        previous = light;
        std::fprintf(f, "%s%lld,%s", s % 12 == 0 ? "    " : " ", light, s % 12 == 11 || s == 65535 ? "\n" : "");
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
