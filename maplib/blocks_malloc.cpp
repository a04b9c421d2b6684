// Blocks from malloc: on systems without the mapped policy, and under
// AddressSanitizer, which checks the bounds of malloc'd blocks only.
#include <cstdlib>

#include "blocks.h"
#include "maplib.h"

unsigned char* pm_get_block(std::size_t size, std::size_t* length) {
    *length = 0;
    return static_cast<unsigned char*>(std::malloc(size));
}

void pm_put_block(unsigned char* block, std::size_t /*length*/) {
    std::free(block);
}

void pm_populate_block(unsigned char*, std::size_t, std::size_t, std::size_t) {}

void pm_populate_foreign(unsigned char*, std::size_t) {}
