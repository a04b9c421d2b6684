// The 16-bit little-endian reads of the MDA dimensions.
#include "maplib.h"

#include <cstdint>

int pm_readlittleshort(std::FILE* f, short* s) {
    int lo = std::getc(f);
    if (lo == EOF)
        return -1;
    int hi = std::getc(f);
    if (hi == EOF)
        return -1;
    *s = static_cast<short>(static_cast<std::uint16_t>(lo | (hi << 8)));
    return 0;
}
