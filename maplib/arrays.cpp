// The pixel array (row pointers and rows in one block), and plain buffers
// from the same blocks.
#include <cstring>
#include <limits>

#include "blocks.h"
#include "maplib.h"

namespace {

// An array is one block: a word giving the block's length for
// pm_put_block, the row pointers, then the rows from the next multiple of
// 8 bytes. A buffer is that word, then its bytes.
constexpr std::size_t array_prefix = 16;

// A block of `size` bytes with its length written in its first word; null
// when memory runs out.
unsigned char* prefixed_block(std::size_t size) {
    std::size_t length = 0;
    unsigned char* block = pm_get_block(size, &length);
    if (block != nullptr)
        std::memcpy(block, &length, sizeof length);
    return block;
}

// The block that `after_prefix` (an array, or a buffer's bytes) begins,
// and its length.
unsigned char* block_of(void* after_prefix, std::size_t* length) {
    unsigned char* block = static_cast<unsigned char*>(after_prefix) - array_prefix;
    std::memcpy(length, block, sizeof *length);
    return block;
}

} // namespace

unsigned char** pm_allocarray(std::size_t cols, std::size_t rows, std::size_t elsize) {
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    if (elsize != 0 && cols > max / elsize)
        return nullptr;
    const std::size_t row_bytes = cols * elsize;
    // The pixels start at the next multiple of 8 bytes after the pointers,
    // whatever the size of a pointer.
    if (rows > (max - array_prefix - 7) / sizeof(unsigned char*))
        return nullptr;
    const std::size_t index_bytes = (array_prefix + rows * sizeof(unsigned char*) + 7) & ~std::size_t{7};
    if (row_bytes != 0 && rows > max / row_bytes)
        return nullptr;
    const std::size_t data_bytes = rows * row_bytes;
    if (data_bytes > max - index_bytes)
        return nullptr;
    unsigned char* block = prefixed_block(index_bytes + data_bytes);
    if (block == nullptr)
        return nullptr;
    unsigned char** array = reinterpret_cast<unsigned char**>(block + array_prefix);
    unsigned char* data = block + index_bytes;
    for (std::size_t i = 0; i < rows; ++i)
        array[i] = data + i * row_bytes;
    return array;
}

void pm_freearray(unsigned char** array, std::size_t /*rows*/) {
    if (array == nullptr)
        return;
    std::size_t length;
    unsigned char* block = block_of(array, &length);
    pm_put_block(block, length);
}

void pm_populate_rows(unsigned char** array, std::size_t rows, std::size_t first, std::size_t end) {
    if (array == nullptr || first >= end || first >= rows)
        return;
    std::size_t length;
    unsigned char* block = block_of(array, &length);
    const std::size_t from = static_cast<std::size_t>(array[first] - block);
    const std::size_t to = end < rows ? static_cast<std::size_t>(array[end] - block) : length;
    pm_populate_block(block, length, from, to);
}

unsigned char* pm_allocbytes(std::size_t size) {
    if (size > std::numeric_limits<std::size_t>::max() - array_prefix)
        return nullptr;
    unsigned char* block = prefixed_block(array_prefix + size);
    return block != nullptr ? block + array_prefix : nullptr;
}

void pm_populate_bytes(unsigned char* bytes, std::size_t from, std::size_t to) {
    std::size_t length;
    unsigned char* block = block_of(bytes, &length);
    pm_populate_block(block, length, array_prefix + from, array_prefix + to);
}

void pm_freebytes(unsigned char* bytes) {
    if (bytes == nullptr)
        return;
    std::size_t length;
    unsigned char* block = block_of(bytes, &length);
    pm_put_block(block, length);
}
