// sRGB and light: the table of every 16-bit sample's light, added up from
// its kept changes of step, and the way back to 8-bit greys.
#include <algorithm>
#include <array>

#include "maplib.h"

namespace {

std::array<std::uint32_t, 65536> added_up() {
    std::array<std::uint32_t, 65536> table{};
    std::uint32_t step = pm_srgb_light_first_step;
    table[1] = step;
    for (std::size_t s = 2; s < table.size(); ++s) {
        const std::uint32_t word = pm_srgb_light_changes[(s - 2) / 16];
        const std::uint32_t code = (word >> (2 * ((s - 2) % 16))) & 3;
        step = step + code - 1;
        table[s] = table[s - 1] + step;
    }
    return table;
}

} // namespace

const std::uint32_t* pm_srgb_to_linear() {
    static const std::array<std::uint32_t, 65536> table = added_up();
    return table.data();
}

int pm_srgb8_of_light(std::uint64_t num, std::uint64_t den) {
    while (den >= std::uint64_t{1} << 52) { // beyond any picture: a nearby fraction
        num >>= 1;
        den >>= 1;
    }
    // The light rounded down to 24 bits reaches a threshold (a whole number)
    // exactly when the light itself does.
    const std::uint64_t light = pm_light_fraction(num, den, 0);
    const std::uint32_t* first = pm_srgb8_from_light + 1;
    return static_cast<int>(std::upper_bound(first, pm_srgb8_from_light + 256, light) - first);
}

