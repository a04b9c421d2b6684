/*
 * Builds floppy discs in memory and serialises them. A maker fills a test_disc with 0xE5 in
 * logical sector order; add_date_stamps and add_file then write directory entries and file blocks
 * into that flat buffer through directory_entry and data_area. Only at the end do the image
 * functions wrap the buffer in headers, so sector IDs and interleaving exist in the container and
 * not in the data. The disc carries its own allocation state: next_block only moves forward, and a
 * directory slot counts as free while its first byte is 0xE5.
 */
#include "dsk_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

constexpr std::size_t entry_size = 32;
constexpr std::size_t record_size = 128;
constexpr std::size_t extent_bytes = 16384;

// Counts the doublings of 128 that reach the size: 256 gives 1, 512 gives 2. A size that is no
// power of two is rounded up.
int size_code(int sector_size) {
    int n = 0;
    while ((128 << n) < sector_size)
        ++n;
    return n;
}

// The same count for blocks: 1024 gives 3, 2048 gives 4.
int shift(int block_size) {
    int n = 0;
    while ((128 << n) < block_size)
        ++n;
    return n;
}

std::size_t track_bytes(const test_disc& d) {
    return static_cast<std::size_t>(d.sectors_per_track) * static_cast<std::size_t>(d.sector_size);
}

int total_tracks(const test_disc& d) {
    return d.sides * d.tracks_per_side;
}

// The specification overwrites the first 16 bytes of track 0, so a disc that has one needs a
// reserved track; with none, block 0 and its directory entries start there.
test_disc formatted(int sides, int tracks, int sectors, int sector_size, int reserved, int block_size, int dir_blocks,
                    bool with_specification) {
    test_disc d;
    d.sides = sides;
    d.tracks_per_side = tracks;
    d.sectors_per_track = sectors;
    d.sector_size = sector_size;
    d.reserved_tracks = reserved;
    d.block_size = block_size;
    d.directory_blocks = dir_blocks;
    // Blocks are numbered from the start of the data area and the directory fills the first ones,
    // so files start right after it.
    d.next_block = dir_blocks;
    d.data.assign(static_cast<std::size_t>(total_tracks(d)) * track_bytes(d), 0xE5);
    if (with_specification) {
        const unsigned char specification[16] = {static_cast<unsigned char>(sides == 2 ? 3 : 0),
                                        static_cast<unsigned char>(sides == 2 ? 0x81 : 0),
                                        static_cast<unsigned char>(tracks),
                                        static_cast<unsigned char>(sectors),
                                        static_cast<unsigned char>(size_code(sector_size)),
                                        static_cast<unsigned char>(reserved),
                                        static_cast<unsigned char>(shift(block_size)),
                                        static_cast<unsigned char>(dir_blocks),
                                        0x2A, 0x52, 0, 0, 0, 0, 0, 0};
        std::memcpy(d.data.data(), specification, sizeof specification);
    }
    return d;
}

// The container's track: its information block and its sectors' data.
bytes container_track(const test_disc& d, int t, bool extended, const container_options& o) {
    // The sector list starts at byte 24 with 8 bytes a sector, so this 256-byte block has room for
    // 29 sectors.
    bytes track(256, 0);
    std::memcpy(track.data(), "Track-Info\r\n", 12);
    // Logical tracks alternate between the sides: on a two-sided disc track 5 is cylinder 2, side
    // 1.
    track[16] = static_cast<unsigned char>(t / d.sides);
    track[17] = static_cast<unsigned char>(t % d.sides);
    track[20] = static_cast<unsigned char>(size_code(d.sector_size));
    track[21] = static_cast<unsigned char>(d.sectors_per_track);
    track[22] = 0x52;
    track[23] = 0xE5;
    std::vector<int> order;
    // Interleaved, nine sectors are stored as 0, 2, 4, 6, 8, 1, 3, 5, 7. The list entry and the
    // data both follow this order, so the ID still names the right data.
    for (int s = 0; s < d.sectors_per_track; s += o.interleaved ? 2 : 1)
        order.push_back(s);
    for (int s = 1; o.interleaved && s < d.sectors_per_track; s += 2)
        order.push_back(s);
    for (std::size_t i = 0; i < order.size(); ++i) {
        unsigned char* e = track.data() + 24 + 8 * i;
        e[0] = static_cast<unsigned char>(t / d.sides);
        e[1] = static_cast<unsigned char>(t % d.sides);
        e[2] = static_cast<unsigned char>(d.first_id + order[i]);
        e[3] = static_cast<unsigned char>(size_code(d.sector_size));
        // The sector's length in bytes, low byte first: 512 is stored as 0x00, 0x02.
        if (extended) {
            e[6] = static_cast<unsigned char>(d.sector_size & 0xFF);
            e[7] = static_cast<unsigned char>(d.sector_size >> 8);
        }
        const auto from = d.data.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(t) * track_bytes(d) +
                                                                       static_cast<std::size_t>(order[i]) *
                                                                           static_cast<std::size_t>(d.sector_size));
        track.insert(track.end(), from, from + d.sector_size);
    }
    return track;
}

bytes container(const test_disc& d, bool extended, const container_options& o) {
    bytes image(256, 0);
    const char* magic = extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    // Both signatures are exactly 34 bytes long; the terminating zero is not copied.
    std::memcpy(image.data(), magic, 34);
    std::memcpy(image.data() + 34, "testkit", 7);
    image[48] = static_cast<unsigned char>(d.tracks_per_side);
    image[49] = static_cast<unsigned char>(d.sides);
    // A stored track with its information block: nine sectors of 512 bytes make 4864, or 0x1300.
    const std::size_t size = 256 + track_bytes(d);
    if (!extended) {
        image[50] = static_cast<unsigned char>(size & 0xFF);
        image[51] = static_cast<unsigned char>(size >> 8);
    }
    for (int t = 0; t < total_tracks(d); ++t) {
        const bool skip = std::find(o.unformatted.begin(), o.unformatted.end(), t) != o.unformatted.end();
        // Extended images have one size byte per track, in units of 256 bytes, so the track size
        // must be a multiple of 256. Zero marks a track that is left out of the image.
        if (extended)
            image[52 + static_cast<std::size_t>(t)] = skip ? 0 : static_cast<unsigned char>(size >> 8);
        if (!skip) {
            const bytes track = container_track(d, t, extended, o);
            image.insert(image.end(), track.begin(), track.end());
        }
    }
    return image;
}

} // namespace

test_disc pcw180_disc() {
    return formatted(1, 40, 9, 512, 1, 1024, 2, true);
}

test_disc pcw720_disc() {
    return formatted(2, 80, 9, 512, 1, 2048, 4, true);
}

test_disc tiny_disc() {
    return formatted(1, 10, 4, 256, 1, 1024, 1, true);
}

test_disc wide_entry_disc() {
    return formatted(1, 40, 9, 512, 1, 2048, 2, true);
}

test_disc cpc_data_disc() {
    test_disc d = formatted(1, 40, 9, 512, 0, 1024, 2, false);
    // Setting the ID after formatting is enough, because the sector data holds no IDs;
    // container_track adds them.
    d.first_id = 0xC1;
    return d;
}

test_disc cpc_system_disc() {
    test_disc d = formatted(1, 40, 9, 512, 2, 1024, 2, false);
    d.first_id = 0x41;
    return d;
}

// Call this before add_file: it overwrites entry 0 and entries 3, 7, 11 and so on without looking
// at them. Afterwards add_file steps over them, as their first byte is no longer 0xE5.
void add_date_stamps(test_disc* d, unsigned char flags) {
    const int entries = d->directory_blocks * d->block_size / static_cast<int>(entry_size);
    unsigned char* label = directory_entry(d, 0);
    std::memset(label, 0, entry_size);
    label[0] = 0x20;
    std::memcpy(label + 1, "PICTURES   ", 11);
    label[12] = flags;
    for (int i = 3; i < entries; i += 4) {
        unsigned char* stamps = directory_entry(d, i);
        std::memset(stamps, 0, entry_size);
        stamps[0] = 0x21;
    }
}

// The directory's blocks are included, and a partial block at the end is dropped: the 180K disc
// has 39 * 4608 / 1024 = 175.5, so 175.
int disc_blocks(const test_disc& d) {
    return static_cast<int>((static_cast<std::size_t>(total_tracks(d) - d.reserved_tracks) * track_bytes(d)) /
                            static_cast<std::size_t>(d.block_size));
}

bool wide_block_numbers(const test_disc& d) {
    // With 256 blocks the highest number is 255, which still fits in one byte.
    return disc_blocks(d) > 256;
}

unsigned char* data_area(test_disc* d, std::size_t offset) {
    return d->data.data() + static_cast<std::size_t>(d->reserved_tracks) * track_bytes(*d) + offset;
}

unsigned char* directory_entry(test_disc* d, int index) {
    return data_area(d, static_cast<std::size_t>(index) * entry_size);
}

// Works entry by entry: finds a free slot, fills in name and counts, then takes blocks and copies
// the content. Longer names and types are cut to 8 and 3 characters, and no case or character is
// changed.
int add_file(test_disc* d, int user, const std::string& name, const std::string& type, const bytes& content,
             bool exact) {
    const bool wide = wide_block_numbers(*d);
    const std::size_t numbers = wide ? 8 : 16;
    // An entry has 16 bytes for block numbers. Eight wide numbers of 2K blocks or sixteen narrow
    // ones of 1K cover 16K; sixteen of 2K cover 32K.
    const std::size_t per_entry = numbers * static_cast<std::size_t>(d->block_size);
    const std::size_t entries_in_directory = static_cast<std::size_t>(d->directory_blocks * d->block_size) / entry_size;
    const std::size_t records = (content.size() + record_size - 1) / record_size;
    // An empty file still gets one entry, with no records and no blocks.
    const std::size_t entries = records == 0 ? 1 : (records * record_size + per_entry - 1) / per_entry;
    int first = -1;
    std::size_t slot = 0;
    for (std::size_t e = 0; e < entries; ++e) {
        while (slot < entries_in_directory && *directory_entry(d, static_cast<int>(slot)) != 0xE5)
            ++slot;
        if (slot == entries_in_directory)
            std::abort(); // the test asked for more than the directory holds
        unsigned char* entry = directory_entry(d, static_cast<int>(slot));
        if (first < 0)
            first = static_cast<int>(slot);
        std::memset(entry, 0, entry_size);
        entry[0] = static_cast<unsigned char>(user);
        std::memset(entry + 1, ' ', 11);
        std::memcpy(entry + 1, name.data(), std::min<std::size_t>(name.size(), 8));
        std::memcpy(entry + 9, type.data(), std::min<std::size_t>(type.size(), 3));
        // The entry's records, and the number of its last 16K extent.
        const std::size_t before = e * per_entry / record_size;
        const std::size_t here = std::min(records - std::min(records, before), per_entry / record_size);
        // On the disc with 32K entries, a file of 20000 bytes has 157 records: the last is in
        // extent 156 / 128 = 1, and byte 15 below gets 157 - 128 = 29.
        const std::size_t extent = (before + (here == 0 ? 0 : here - 1)) / (extent_bytes / record_size);
        // The extent number is split, its low five bits here and the rest in byte 14: extent 35
        // becomes 3 and 1.
        entry[12] = static_cast<unsigned char>(extent % 32);
        entry[14] = static_cast<unsigned char>(extent / 32);
        entry[15] = static_cast<unsigned char>(here == 0 ? 0 : here - (extent * 128 - before));
        // Only the last entry gets the byte count: 300 bytes leave 44 in the third record. A size
        // that is a multiple of 128 leaves the byte 0.
        if (e + 1 == entries && exact && content.size() % record_size != 0)
            entry[13] = static_cast<unsigned char>(content.size() % record_size);
        const std::size_t blocks_here = (here * record_size + static_cast<std::size_t>(d->block_size) - 1) /
                                        static_cast<std::size_t>(d->block_size);
        // Numbers beyond blocks_here stay 0 from the memset. Block 0 belongs to the directory, so
        // it can't be mistaken for a file's block.
        for (std::size_t k = 0; k < blocks_here; ++k) {
            const int b = d->next_block++;
            // This check has to come before the copy, since data_area does no bounds checking.
            if (b >= disc_blocks(*d))
                std::abort(); // the test asked for more than the disc holds
            if (wide) {
                entry[16 + 2 * k] = static_cast<unsigned char>(b & 0xFF);
                entry[17 + 2 * k] = static_cast<unsigned char>(b >> 8);
            } else {
                entry[16 + k] = static_cast<unsigned char>(b);
            }
            // Where this block starts in the content. Whatever lies past the content's end, up to
            // the end of the block, becomes 0x1A.
            const std::size_t from = e * per_entry + k * static_cast<std::size_t>(d->block_size);
            unsigned char* block = data_area(d, static_cast<std::size_t>(b) * static_cast<std::size_t>(d->block_size));
            for (std::size_t i = 0; i < static_cast<std::size_t>(d->block_size); ++i)
                block[i] = from + i < content.size() ? content[from + i] : 0x1A;
        }
        ++slot;
    }
    return first;
}

bytes cpcemu_image(const test_disc& d, const container_options& o) {
    return container(d, false, o);
}

bytes extended_image(const test_disc& d, const container_options& o) {
    return container(d, true, o);
}

bytes raw_image(const test_disc& d) {
    // The buffer is already in logical order, so a plain copy will do.
    return d.data;
}

std::size_t track_info_offset(const test_disc& d, int track) {
    // One disc header of 256 bytes comes first: on the 180K disc track 1 starts at 256 + 4864 =
    // 5120.
    return 256 + static_cast<std::size_t>(track) * (256 + track_bytes(d));
}

bytes random_bytes(std::size_t n, unsigned seed) {
    // The C++ standard fixes this generator's sequence, so a seed gives the same bytes on every
    // platform; a standard distribution would not promise that.
    std::mt19937 rng(seed);
    bytes b(n);
    for (unsigned char& c : b)
        c = static_cast<unsigned char>(rng());
    return b;
}
