// The 16-bit little-endian reads of the MDA dimensions.
#include "maplib.h"

int pm_readlittleshort(std::FILE* f, short* s) {
    unsigned char b[2];
    if (std::fread(b, 1, sizeof b, f) != sizeof b)
        return -1;
    *s = static_cast<short>(pm_little16_signed(b));
    return 0;
}
