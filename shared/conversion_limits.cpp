// The pixel limit from the environment.
#include "conversion_limits.h"

#include <cstdlib>

#include "maplib.h"

// Parses into a local first, so an unset, empty or refused value leaves the caller's default
// standing. The refusal quotes at most 40 characters of the value.
int max_pixels_from_environment(std::uint64_t* max_pixels, std::string* message) {
    const char* value = std::getenv(max_pixels_variable);
    if (value == nullptr || *value == '\0')
        return 0;
    std::uint64_t n = 0;
    if (pm_parse_decimal(value, UINT64_MAX, &n) != pm_decimal_ok) {
        *message = std::string(max_pixels_variable) + " must be a whole number of pixels (0 for no limit), not \"" +
                   std::string(value).substr(0, 40) + "\"";
        return -1;
    }
    *max_pixels = n;
    return 1;
}
