// Samples to light: every sample scaled to 16 bits with exact rounding,
// then looked up in maplib's sRGB table (24 fraction bits), so that every
// system computes the same values. Brightness and contrast act on the
// encoded grey, after the picture is laid over white: in linear light
// that grey is the 16-bit sample whose light is nearest, and the adjusted
// grey is turned back into light by the same table.
#include "light.h"

#include <algorithm>

namespace {

// Sample i of a raw row, 8 or 16 bits.
template <bool wide>
inline std::uint32_t sample(const unsigned char* row, std::size_t i) {
    if constexpr (wide)
        return static_cast<std::uint32_t>(row[2 * i] << 8 | row[2 * i + 1]);
    else
        return row[i];
}

// The light of a pixel of `depth` samples at `at`.
template <bool wide>
inline std::uint64_t pixel_light(const light_state* s, const unsigned char* row, std::size_t at, int depth) {
    const std::uint32_t* light_of = s->light_of;
    std::uint64_t light;
    if (depth >= 3)
        light = (pm_luminance_red * std::uint64_t{light_of[sample<wide>(row, at)]} +
                 pm_luminance_green * std::uint64_t{light_of[sample<wide>(row, at + 1)]} +
                 pm_luminance_blue * std::uint64_t{light_of[sample<wide>(row, at + 2)]} + 32768) >>
                16;
    else
        light = light_of[sample<wide>(row, at)];
    if (depth == 2 || depth == 4) {
        // Over white: L a + white (1 - a), a of 65535, rounded down.
        const std::uint64_t a = s->to16[sample<wide>(row, at + static_cast<std::size_t>(depth) - 1)];
        light = (light * a + std::uint64_t{pm_light_white} * (65535 - a)) / 65535;
    }
    return light;
}

template <bool wide>
void linear_row(const light_state* s, const pm_map_info* info, const unsigned char* row, std::uint64_t* out) {
    const std::size_t cols = static_cast<std::size_t>(info->cols);
    const int depth = info->depth;
    for (std::size_t x = 0; x < cols; ++x)
        out[x] = pixel_light<wide>(s, row, x * static_cast<std::size_t>(depth), depth);
}

// The 16-bit sample whose light is nearest to `light` (the lower on a tie).
std::uint32_t encoded_of_light(const std::uint32_t* table, std::uint64_t light) {
    const std::uint32_t s = static_cast<std::uint32_t>(std::upper_bound(table, table + 65536, light) - table - 1);
    return s < 65535 && table[s + 1] - light < light - table[s] ? s + 1 : s;
}

} // namespace

std::uint64_t adjust_grey(std::uint64_t g, std::uint64_t white, int brightness, int contrast) {
    // 200 white g' = (2 g - white)(100 + C) + 100 white + 2 white B; white
    // is below 2^43, so this stays far within 63 bits.
    const std::int64_t w = static_cast<std::int64_t>(white);
    const std::int64_t n = (2 * static_cast<std::int64_t>(g) - w) * (100 + contrast) + 100 * w + 2 * w * brightness;
    if (n <= 0)
        return 0;
    const std::uint64_t rounded = (static_cast<std::uint64_t>(n) + 100) / 200;
    return rounded < white ? rounded : white;
}

void light_begin(light_state* s, const pm_map_info* info, int linear, int brightness, int contrast) {
    s->linear = linear;
    s->brightness = brightness;
    s->contrast = contrast;
    s->adjusted = brightness != 0 || contrast != 0;
    s->lut.clear();
    s->to16.clear();
    s->light_of = pm_srgb_to_linear();
    const int bitmap = info->format == pbm_plain_format || info->format == pbm_raw_format;
    if (!linear) {
        s->white = pm_grey_white(info);
        return;
    }
    s->white = pm_light_white;
    if (bitmap)
        return;
    const std::uint32_t maxval = static_cast<std::uint32_t>(info->maxval);
    if (maxval != 65535) {
        s->lut.resize(maxval + 1);
        for (std::uint32_t v = 0; v <= maxval; ++v)
            s->lut[v] = s->light_of[pm_sample_to_16(v, maxval)];
        s->light_of = s->lut.data();
    }
    if (info->depth == 2 || info->depth == 4) {
        s->to16.resize(maxval + 1);
        for (std::uint32_t v = 0; v <= maxval; ++v)
            s->to16[v] = pm_sample_to_16(v, maxval);
    }
}

void light_row(const light_state* s, const pm_map_info* info, const unsigned char* row, std::uint64_t* out) {
    const std::size_t cols = static_cast<std::size_t>(info->cols);
    const int bitmap = info->format == pbm_plain_format || info->format == pbm_raw_format;
    if (!s->linear || bitmap) {
        pm_grey_row(info, row, out); // a PBM's grey is 0 or its white
        if (s->linear)
            for (std::size_t x = 0; x < cols; ++x)
                out[x] = out[x] != 0 ? pm_light_white : 0;
    } else if (info->maxval > 255) {
        linear_row<true>(s, info, row, out);
    } else {
        linear_row<false>(s, info, row, out);
    }
    if (!s->adjusted)
        return;
    const int brightness = s->brightness, contrast = s->contrast;
    if (!s->linear) {
        for (std::size_t x = 0; x < cols; ++x)
            out[x] = adjust_grey(out[x], s->white, brightness, contrast);
        return;
    }
    const std::uint32_t* table = pm_srgb_to_linear();
    for (std::size_t x = 0; x < cols; ++x)
        out[x] = table[adjust_grey(encoded_of_light(table, out[x]), 65535, brightness, contrast)];
}
