// The disc's geometry: from its disc specification, the CPC's fixed
// formats, or the 180K default.
#include "cpm.h"

#include "maplib.h"

namespace {

// A directory entry holds 16 block numbers of 8 bits, or 8 of 16 bits;
// 16-bit numbers are needed past 256 blocks, and CP/M then wants blocks of
// at least 2K, so that an entry maps at least 16K.
constexpr std::size_t max_narrow_blocks = 256;
constexpr std::size_t max_blocks = 65536;
constexpr std::size_t min_wide_block_size = 2048;

// The PCW's discs have 64 or 256 directory entries, and CP/M's largest
// hard disc formats 2048: more is no disc, and would only let a small image
// ask for thousands of files.
constexpr std::size_t max_directory_entries = 2048;

// Fills in what follows from the fields read; -1 when they describe no
// usable disc.
int finish(cpm_geometry* g) {
    const std::size_t tracks = static_cast<std::size_t>(g->sides) * static_cast<std::size_t>(g->tracks_per_side);
    if (g->tracks_per_side < 1 || g->sectors_per_track < 1 || tracks <= static_cast<std::size_t>(g->reserved_tracks))
        return -1;
    // At most 510 tracks x 255 sectors x 8K: well inside a 32-bit size_t.
    const std::size_t data_bytes = (tracks - static_cast<std::size_t>(g->reserved_tracks)) *
                                   static_cast<std::size_t>(g->sectors_per_track) * g->sector_size;
    g->blocks = data_bytes / g->block_size;
    g->wide_block_numbers = g->blocks > max_narrow_blocks;
    if (g->blocks > max_blocks || g->blocks <= static_cast<std::size_t>(g->directory_blocks) ||
        (g->wide_block_numbers && g->block_size < min_wide_block_size))
        return -1;
    g->directory_entries = static_cast<std::size_t>(g->directory_blocks) * g->block_size / cpm_entry_size;
    return g->directory_entries <= max_directory_entries ? 0 : -1;
}

} // namespace

cpm_geometry cpm_default_geometry() {
    cpm_geometry g;
    g.sides = 1;
    g.tracks_per_side = 40;
    g.sectors_per_track = 9;
    g.first_sector_id = 1;
    g.sector_size = 512;
    g.reserved_tracks = 1;
    g.block_size = 1024;
    g.directory_blocks = 2;
    g.source = "no disc specification: the 180K format";
    finish(&g);
    return g;
}

int cpm_geometry_from_disc_specification(const unsigned char* p, cpm_geometry* g) {
    // Formats 0 and 3, one side or both alternating, sector sizes from 128
    // to 8192 bytes, blocks from 1K to 16K, at least one directory block.
    if ((p[0] != 0 && p[0] != 3) || (p[1] & 3) > 1 || p[4] > 6 || p[6] < 3 || p[6] > 7 || p[7] == 0)
        return -1;
    cpm_geometry s;
    s.sides = (p[1] & 3) == 1 ? 2 : 1;
    s.tracks_per_side = p[2];
    s.sectors_per_track = p[3];
    s.first_sector_id = 1;
    s.sector_size = std::size_t{128} << p[4];
    s.reserved_tracks = p[5];
    s.block_size = std::size_t{128} << p[6];
    s.directory_blocks = p[7];
    s.source = "disc specification";
    if (finish(&s) != 0)
        return -1;
    *g = s;
    return 0;
}

// The CPC's formats carry no specification: their sector IDs name them.
int cpm_cpc_geometry(int first_sector_id, cpm_geometry* g) {
    if (first_sector_id != 0xC1 && first_sector_id != 0x41)
        return -1;
    cpm_geometry s = cpm_default_geometry();
    s.first_sector_id = first_sector_id;
    s.reserved_tracks = first_sector_id == 0xC1 ? 0 : 2;
    s.source = first_sector_id == 0xC1 ? "CPC data format" : "CPC system format";
    finish(&s);
    *g = s;
    return 0;
}

std::size_t cpm_numbers_per_entry(const cpm_geometry& g) {
    return g.wide_block_numbers ? 8 : 16;
}

unsigned cpm_block_number(const cpm_geometry& g, const unsigned char* entry, std::size_t i) {
    const unsigned char* p = entry + cpm_first_block_number;
    return g.wide_block_numbers ? pm_little16(p + 2 * i) : p[i];
}

void cpm_set_block_number(const cpm_geometry& g, unsigned char* entry, std::size_t i, unsigned block) {
    unsigned char* p = entry + cpm_first_block_number;
    if (g.wide_block_numbers) {
        p[2 * i] = static_cast<unsigned char>(block & 0xFF);
        p[2 * i + 1] = static_cast<unsigned char>(block >> 8);
    } else {
        p[i] = static_cast<unsigned char>(block);
    }
}
