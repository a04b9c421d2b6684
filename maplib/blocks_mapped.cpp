// Blocks on Linux: mapped, on huge pages where offered, and populated only
// as far as they are about to be written.
//
// The first touch of each 4 KiB page of a fresh block is a page fault, and
// those faults were most of a conversion's wall time: the pixel array holds
// eight bytes for every output byte. So a block of 32 KiB or more is mapped
// and populated in one call rather than fault by fault. One of 1 MiB or
// more is mapped 2 MiB-aligned, with transparent huge pages requested when
// the kernel offers them, over each 2 MiB that the block fills at least
// half of: one huge page per 2 MiB, and fewer TLB misses while the block is
// filled and read; the rest of it, under half a huge page, in small pages.
// A huge page is zeroed whole, so one that the block fills little of costs
// more than the small pages it stands for (the PCW screen's 184 KiB plane
// would zero 2 MiB: a fifth of a 2 ms run).
//
// But a header may ask for gigabytes that its body never fills. So only a
// block of up to populate_step bytes is populated whole at once; a larger
// one is populated step by step as its writer reaches each part
// (pm_populate_block), so that memory follows the data that came, and a
// refusal costs at most a step. Memory that a host allocated and a
// caller fills whole (pm_populate_foreign) is given the same hints over
// the pages it holds whole. All of this is hints: where the kernel
// refuses them, the memory behaves as any other.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

#include "blocks.h"
#include "maplib.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it harmlessly
#endif

namespace {

constexpr std::size_t map_minimum = std::size_t{32} << 10;
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t huge_minimum = huge_page / 2;
constexpr std::size_t small_page = 4096;
// The most a block is populated ahead of its writer.
constexpr std::size_t populate_step = std::size_t{2} << 20;

// Whether the kernel gives transparent huge pages to a region that asks
// ("always" or "madvise" in its setting).
int read_huge_pages_offered() {
    const int fd = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[128];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    text[n > 0 ? n : 0] = '\0';
    return std::strstr(text, "[always]") != nullptr || std::strstr(text, "[madvise]") != nullptr;
}

// The same, read once: a static's first use is safe from several threads
// (disc changes allocate blocks in a host's threads at once).
int huge_pages_offered() {
    static const int offered = read_huge_pages_offered();
    return offered;
}

// A mapping of `length` bytes that starts on a multiple of 2 MiB, or null:
// a larger mapping with its head and tail given back.
void* map_huge_aligned(std::size_t length) {
    void* raw = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (at + huge_page - 1) & ~(huge_page - 1);
    const std::size_t head = start - at;
    if (head != 0)
        munmap(raw, head);
    if (huge_page - head != 0)
        munmap(reinterpret_cast<void*>(start + length), huge_page - head);
    return reinterpret_cast<void*>(start);
}

} // namespace

unsigned char* pm_get_block(std::size_t size, std::size_t* length) {
    if (size < map_minimum || size > std::numeric_limits<std::size_t>::max() / 2) {
        *length = 0;
        return static_cast<unsigned char*>(std::malloc(size));
    }
    const int whole = size <= populate_step;
    void* block = nullptr;
    std::size_t mapped = size;
    if (size >= huge_minimum && huge_pages_offered()) {
        // Huge pages for every 2 MiB the block fills at least half of (the
        // size rounded to the nearest 2 MiB), small pages for the rest.
        const std::size_t huge_part = (size + huge_page / 2) & ~(huge_page - 1);
        const std::size_t small_part = (size + small_page - 1) & ~(small_page - 1);
        mapped = huge_part > small_part ? huge_part : small_part;
        block = map_huge_aligned(mapped);
        if (block != nullptr) {
            madvise(block, huge_part, MADV_HUGEPAGE);
            if (whole)
                madvise(block, mapped, MADV_POPULATE_WRITE);
        }
    } else {
        block = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (whole ? MAP_POPULATE : 0),
                     -1, 0);
        if (block == MAP_FAILED)
            block = nullptr;
    }
    *length = mapped;
    return static_cast<unsigned char*>(block);
}

void pm_put_block(unsigned char* block, std::size_t length) {
    if (length != 0)
        munmap(block, length);
    else
        std::free(block);
}

void pm_populate_block(unsigned char* block, std::size_t length, std::size_t from, std::size_t to) {
    // Blocks from malloc, and small blocks, populated whole, need nothing.
    if (length <= populate_step || from >= to)
        return;
    from &= ~(small_page - 1);
    to = to < length ? to : length;
    if (from < to)
        madvise(block + from, to - from, MADV_POPULATE_WRITE);
}

void pm_populate_foreign(unsigned char* bytes, std::size_t size) {
    // The whole pages inside: the memory around them is not ours to advise.
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(bytes);
    const std::uintptr_t start = (at + small_page - 1) & ~std::uintptr_t{small_page - 1};
    const std::uintptr_t end = (at + size) & ~std::uintptr_t{small_page - 1};
    if (size < map_minimum || end <= start)
        return;
    void* whole = reinterpret_cast<void*>(start);
    if (end - start >= huge_page && huge_pages_offered())
        madvise(whole, end - start, MADV_HUGEPAGE);
    madvise(whole, end - start, MADV_POPULATE_WRITE);
}
