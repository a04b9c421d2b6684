// The directory: its entries gathered into files, each with its size, its
// blocks and what is wrong with it.
#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "cpm.h"
#include "maplib.h"

namespace {

constexpr std::size_t extent_bytes = cpm_record_size * cpm_extent_records;

// One entry of a file: its extent number and its 32 bytes.
struct part {
    unsigned extent;
    const unsigned char* entry;
};

// A name or type field without its attribute bits and padding; a control
// byte shows as '?', so that names print safely and can be typed back.
std::string field(const unsigned char* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i] & 0x7F;
        s.push_back(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string entry_name(const unsigned char* e) {
    const std::string name = field(e + 1, 8);
    const std::string type = field(e + 9, 3);
    return type.empty() ? name : name + "." + type;
}

// The file of the entries `parts` (sorted by extent): its size and blocks,
// or the problem that keeps them from being known.
void assemble(const cpm_geometry& g, std::vector<part>& parts, cpm_file* file) {
    std::sort(parts.begin(), parts.end(), [](const part& a, const part& b) { return a.extent < b.extent; });
    const std::size_t numbers = cpm_numbers_per_entry(g);
    // 16K extents per entry: 1, or more with larger blocks. The geometry
    // refuses fewer (16-bit numbers with 1K blocks), but the extent
    // arithmetic below divides by it, so it is refused here too.
    const std::size_t extents_per_entry = numbers * g.block_size / extent_bytes;
    if (extents_per_entry == 0) {
        file->problem = disk_format("a directory entry of this disc maps %ld bytes, less than an extent of %ld",
                                    static_cast<long>(numbers * g.block_size), static_cast<long>(extent_bytes));
        return;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t index = parts[i].extent / extents_per_entry;
        if (index != i) {
            file->problem = index < i ? disk_format("two directory entries hold its extent %ld", parts[i].extent)
                                      : disk_format("the directory entry for its extent %ld is missing",
                                               static_cast<long>(i * extents_per_entry));
            return;
        }
    }
    const unsigned char* last = parts.back().entry;
    const std::size_t rc = last[15];
    if (rc > cpm_extent_records) {
        file->problem = disk_format("its last directory entry counts %ld records in an extent of 128", static_cast<long>(rc));
        return;
    }
    const std::size_t records = parts.back().extent * cpm_extent_records + rc;
    const std::size_t s1 = last[13];
    file->size = records != 0 && s1 >= 1 && s1 <= cpm_record_size ? (records - 1) * cpm_record_size + s1
                                                                : records * cpm_record_size;
    const std::size_t needed = (records * cpm_record_size + g.block_size - 1) / g.block_size;
    file->blocks.assign(needed, 0);
    for (std::size_t i = 0; i < parts.size(); ++i)
        for (std::size_t k = 0; k < numbers && i * numbers + k < needed; ++k)
            file->blocks[i * numbers + k] = cpm_block_number(g, parts[i].entry, k);
    for (std::size_t i = 0; i < needed; ++i) {
        const unsigned b = file->blocks[i];
        if (b == 0)
            file->problem = disk_format("its directory entries give no block for its bytes from %ld",
                                   static_cast<long>(i * g.block_size));
        else if (b >= g.blocks)
            file->problem = disk_format("block %ld is past the end of the disc (%ld blocks)", b, static_cast<long>(g.blocks));
        else if (b < static_cast<unsigned>(g.directory_blocks))
            file->problem = disk_format("block %ld is in the directory", b);
        if (!file->problem.empty())
            return;
    }
}

// A block claimed twice, by two files or twice by one, is no file's: each
// file that holds one says so, naming another file that holds it. Linear in
// the blocks claimed, however many files share one.
void find_shared_blocks(const cpm_geometry& g, std::vector<cpm_file>* files) {
    constexpr int nobody = -1;
    // The first two files to claim each block (the same file twice when it
    // claims it twice), and whether it was claimed more than once.
    std::vector<int> first(g.blocks, nobody), second(g.blocks, nobody);
    std::vector<int> whole; // the files without a problem before this
    for (const cpm_file& file : *files)
        whole.push_back(file.problem.empty());
    for (std::size_t f = 0; f < files->size(); ++f)
        if (whole[f])
            for (unsigned b : (*files)[f].blocks) {
                if (first[b] == nobody)
                    first[b] = static_cast<int>(f);
                else if (second[b] == nobody)
                    second[b] = static_cast<int>(f);
            }
    for (std::size_t f = 0; f < files->size(); ++f) {
        cpm_file& file = (*files)[f];
        if (!whole[f])
            continue;
        for (unsigned b : file.blocks) {
            if (second[b] == nobody)
                continue;
            const int self = static_cast<int>(f);
            const int other = first[b] != self ? first[b] : second[b] != self ? second[b] : nobody;
            file.problem = other == nobody ? disk_format("block %ld holds two parts of it", b)
                                           : disk_format("block %ld is also in ", b) +
                                                 cpm_shown_name((*files)[static_cast<std::size_t>(other)]);
            break;
        }
    }
}

} // namespace

void cpm_read_directory(const cpm_geometry& g, const unsigned char* directory, std::size_t entries,
                        std::vector<cpm_file>* files) {
    files->clear();
    std::map<std::pair<int, std::string>, std::vector<part>> by_name;
    for (std::size_t i = 0; i < entries; ++i) {
        const unsigned char* e = directory + i * cpm_entry_size;
        if (e[0] > cpm_max_user)
            continue; // unused, a password, the label or date stamps
        const unsigned extent = (e[12] & 0x1Fu) + 32u * (e[14] & 0x3Fu);
        by_name[{e[0], entry_name(e)}].push_back(part{extent, e});
    }
    for (auto& [key, parts] : by_name) {
        cpm_file file;
        file.user = key.first;
        file.name = key.second;
        for (std::size_t k = 1; k <= 11; ++k)
            file.field.push_back(static_cast<char>(parts.front().entry[k] & 0x7F));
        assemble(g, parts, &file);
        for (const part& p : parts)
            file.entries.push_back(static_cast<std::size_t>(p.entry - directory) / cpm_entry_size);
        files->push_back(std::move(file));
    }
    find_shared_blocks(g, files);
}

std::string cpm_shown_name(const cpm_file& file) {
    return std::to_string(file.user) + ":" + file.name;
}
