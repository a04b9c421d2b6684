// The allocation map: which blocks the directory and the files take, and
// which free ones lie on sectors that cannot be read or written (missing,
// cut short, on an unformatted track), which never count as free.
#include "cpm_write.h"

namespace {

constexpr int nobody = -1;

// "U:NAME" of a file entry.
std::string entry_shown(const cpm_edit& e, std::size_t index) {
    for (const cpm_file& f : e.disk.files)
        for (std::size_t i : f.entries)
            if (i == index)
                return cpm_shown_name(f);
    return "directory entry " + std::to_string(index);
}

} // namespace

int cpm_map_blocks(cpm_edit* e, std::string* message) {
    const cpm_geometry& g = e->disk.geometry;
    e->blocks.assign(g.blocks, 0);
    std::vector<int> owner(g.blocks, nobody); // the entry that names each block
    for (std::size_t b = 0; b < static_cast<std::size_t>(g.directory_blocks); ++b)
        e->blocks[b] = block_taken;
    const std::size_t numbers = cpm_numbers_per_entry(g);
    for (std::size_t i = 0; i < g.directory_entries; ++i) {
        const unsigned char* entry = e->directory.data() + i * cpm_entry_size;
        if (entry[0] > cpm_max_user)
            continue;
        // Every block an entry names, past its records too, is the file's.
        for (std::size_t k = 0; k < numbers; ++k) {
            const unsigned b = cpm_block_number(g, entry, k);
            if (b == 0)
                continue;
            if (b >= g.blocks)
                *message = entry_shown(*e, i) + disk_format(": block %ld is past the end of the disc (%ld blocks)", b,
                                                            static_cast<long>(g.blocks));
            else if (b < static_cast<unsigned>(g.directory_blocks))
                *message = entry_shown(*e, i) + disk_format(": block %ld is in the directory", b);
            else if (owner[b] != nobody)
                *message = entry_shown(*e, i) + disk_format(": block %ld is also in ", b) +
                           entry_shown(*e, static_cast<std::size_t>(owner[b]));
            if (!message->empty())
                return -1;
            owner[b] = static_cast<int>(i);
            e->blocks[b] = block_taken;
        }
    }
    std::string ignored;
    for (std::size_t b = 0; b < g.blocks; ++b)
        if (cpm_check_writable(e->disk, b * g.block_size, g.block_size, &ignored) != 0)
            e->blocks[b] |= block_unreadable;
    return 0;
}

std::size_t cpm_free_blocks(const cpm_edit& e) {
    std::size_t n = 0;
    for (unsigned char state : e.blocks)
        n += state == 0;
    return n;
}

void cpm_release_blocks(cpm_edit* e, const cpm_file& file) {
    const cpm_geometry& g = e->disk.geometry;
    const std::size_t numbers = cpm_numbers_per_entry(g);
    for (std::size_t i : file.entries)
        for (std::size_t k = 0; k < numbers; ++k) {
            const unsigned b = cpm_block_number(g, e->directory.data() + i * cpm_entry_size, k);
            if (b != 0)
                e->blocks[b] &= static_cast<unsigned char>(~block_taken);
        }
}

std::vector<unsigned> cpm_take_blocks(cpm_edit* e, std::size_t count) {
    std::vector<unsigned> taken;
    for (std::size_t b = 0; b < e->blocks.size() && taken.size() < count; ++b)
        if (e->blocks[b] == 0) {
            e->blocks[b] = block_taken;
            taken.push_back(static_cast<unsigned>(b));
        }
    return taken;
}
