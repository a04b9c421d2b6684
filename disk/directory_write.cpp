// The directory writer: a new file's entries, as CP/M Plus makes them,
// and a file's entries removed.
#include <algorithm>
#include <cstring>

#include "cpm_write.h"

namespace {

constexpr std::size_t extents_per_s2 = 32;  // EX counts 0 to 31, S2 the rest
constexpr unsigned char attribute = 0x80;
constexpr std::size_t read_only_byte = 9;
constexpr unsigned char password_user = 16;

// Rounds up by testing the remainder, so a size near the top of its type can't overflow; 0 bytes
// give 0 records.
std::size_t records_of(std::size_t size) {
    return size / cpm_record_size + (size % cpm_record_size != 0);
}

unsigned char* entry_at(cpm_edit* e, std::size_t index) {
    return e->directory.data() + index * cpm_entry_size;
}

// The next entry from `from` on that a file may take; the entries
// counted by cpm_free_entries.
std::size_t next_free(const cpm_edit& e, std::size_t from) {
    // A stamps place can hold the unused mark too, so the byte alone doesn't decide. With nothing
    // left, the result is the directory's entry count, which is not a valid index.
    while (from < e.disk.geometry.directory_entries &&
           (e.directory[from * cpm_entry_size] != cpm_unused || cpm_stamp_place(e, from)))
        ++from;
    return from;
}

} // namespace

std::size_t cpm_free_entries(const cpm_edit& e) {
    std::size_t n = 0;
    for (std::size_t i = next_free(e, 0); i < e.disk.geometry.directory_entries; i = next_free(e, i + 1))
        ++n;
    return n;
}

std::size_t cpm_blocks_needed(const cpm_geometry& g, std::size_t size) {
    const std::size_t records = records_of(size);
    const std::size_t per_block = g.block_size / cpm_record_size;
    return records / per_block + (records % per_block != 0);
}

// An empty file still takes one entry, which holds its name. With 16 numbers per entry, 16 blocks
// fit one entry and 17 need two.
std::size_t cpm_entries_needed(const cpm_geometry& g, std::size_t size) {
    const std::size_t blocks = cpm_blocks_needed(g, size);
    const std::size_t numbers = cpm_numbers_per_entry(g);
    return blocks == 0 ? 1 : blocks / numbers + (blocks % numbers != 0);
}

// The file must have at least one entry, as the name to match is taken from its first.
std::vector<std::size_t> cpm_password_entries(const cpm_edit& e, const cpm_file& file) {
    std::vector<std::size_t> found;
    const unsigned char* own = e.directory.data() + file.entries.front() * cpm_entry_size;
    for (std::size_t i = 0; i < e.disk.geometry.directory_entries; ++i) {
        const unsigned char* entry = e.directory.data() + i * cpm_entry_size;
        if (entry[0] != password_user + file.user)
            continue;
        bool same = true;
        // The high bits of the name bytes are attributes, so they are left out of the comparison.
        for (std::size_t k = 1; k < 12; ++k)
            same = same && (entry[k] & 0x7F) == (own[k] & 0x7F);
        if (same)
            found.push_back(i);
    }
    return found;
}

int cpm_read_only(const cpm_edit& e, const cpm_file& file) {
    for (std::size_t i : file.entries)
        if (e.directory[i * cpm_entry_size + read_only_byte] & attribute)
            return 1;
    return 0;
}

// Only byte 0 and the stamps change. The block numbers stay in the entries, and the allocation map
// is left to cpm_release_blocks.
void cpm_remove_entries(cpm_edit* e, const cpm_file& file) {
    std::vector<std::size_t> gone = cpm_password_entries(*e, file);
    gone.insert(gone.end(), file.entries.begin(), file.entries.end());
    for (std::size_t i : gone) {
        *entry_at(e, i) = cpm_unused;
        cpm_set_stamps(e, i, nullptr);
    }
}

// The caller counts free entries first: the slot found is used unchecked, and one past the last
// would write outside the directory.
void cpm_add_entries(cpm_edit* e, int user, const std::string& name, std::size_t size,
                     const std::vector<unsigned>& blocks, const cpm_clock& now) {
    const cpm_geometry& g = e->disk.geometry;
    const std::size_t numbers = cpm_numbers_per_entry(g);
    const std::size_t entry_records = numbers * g.block_size / cpm_record_size;
    const std::size_t records = records_of(size);
    const std::size_t entries = cpm_entries_needed(g, size);
    const std::size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string type = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::size_t slot = 0;
    for (std::size_t k = 0; k < entries; ++k) {
        slot = next_free(*e, slot);
        unsigned char* entry = entry_at(e, slot);
        // Block numbers past the file's last block stay 0.
        std::memset(entry, 0, cpm_entry_size);
        entry[0] = static_cast<unsigned char>(user);
        std::memset(entry + 1, ' ', 11);
        std::memcpy(entry + 1, base.data(), std::min<std::size_t>(base.size(), 8));
        std::memcpy(entry + 9, type.data(), std::min<std::size_t>(type.size(), 3));
        // The entry's records, and its extent number: that of the last 16K
        // extent it holds, which holds RC records.
        const std::size_t before = k * entry_records;
        // An entry exists only if records remain for it, or the file is empty, so this subtraction
        // can't wrap.
        const std::size_t here = std::min(records - before, entry_records);
        // Counting from the last record keeps a full extent from running into the next. With 8
        // numbers of 4K blocks, an entry holds 256 records: a 40000-byte file has 313, so its
        // first entry gets extent 1 with RC 128, its second extent 2 with RC 57.
        const std::size_t extent = (before + (here == 0 ? 0 : here - 1)) / cpm_extent_records;
        entry[12] = static_cast<unsigned char>(extent % extents_per_s2);
        // Bytes used in the last record, 0 when it is full: 40000 bytes give 64.
        entry[13] = static_cast<unsigned char>(k + 1 == entries ? size % cpm_record_size : 0);
        // Extent 32 is stored as EX 0, S2 1.
        entry[14] = static_cast<unsigned char>(extent / extents_per_s2);
        entry[15] = static_cast<unsigned char>(here == 0 ? 0 : before + here - extent * cpm_extent_records);
        for (std::size_t j = 0; j < numbers && k * numbers + j < blocks.size(); ++j)
            cpm_set_block_number(g, entry, j, blocks[k * numbers + j]);
        // Later entries have their stamps cleared, so none remain from the slot's earlier use.
        cpm_set_stamps(e, slot, k == 0 ? &now : nullptr);
        ++slot;
    }
}
