// Where maplib's large blocks come from (the pixel array, the output
// buffer). Two policies, of which the build takes one: blocks_mapped.cpp on
// Linux, blocks_malloc.cpp elsewhere and under the sanitizers.
#pragma once

#include <cstddef>

// A block of at least `size` bytes, not cleared, or null. *length is what
// pm_put_block and pm_populate_block need to know about it.
unsigned char* pm_get_block(std::size_t size, std::size_t* length);

// Releases a block from pm_get_block.
void pm_put_block(unsigned char* block, std::size_t length);

// A hint that bytes [from, to) of a block are about to be written.
void pm_populate_block(unsigned char* block, std::size_t length, std::size_t from, std::size_t to);
