// Opening a disc and reading its files' bytes, sector by sector.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cpm.h"

namespace {

constexpr std::size_t specification_size = 16;

// Reads the first `limit` bytes of the file into `out` (or only checks
// them, with null).
int read_blocks(const cpm_disk& disk, const cpm_file& file, std::size_t limit, std::vector<unsigned char>* out,
                std::string* message) {
    const std::size_t block_size = disk.geometry.block_size;
    const std::size_t total = std::min(limit, file.size);
    if (out != nullptr)
        out->resize(total);
    for (std::size_t done = 0, i = 0; done < total; ++i) {
        const std::size_t n = std::min(block_size, total - done);
        // Never the directory's blocks, nor past the disc, whatever the
        // file's entries hold; such a block has its own reason, whether or
        // not the file's problem already names it.
        const unsigned b = file.blocks[i];
        if (b < static_cast<unsigned>(disk.geometry.directory_blocks) || b >= disk.geometry.blocks) {
            *message = b < static_cast<unsigned>(disk.geometry.directory_blocks)
                           ? disk_format("block %ld is in the directory", b)
                           : disk_format("block %ld is past the end of the disc (%ld blocks)", b,
                                         static_cast<long>(disk.geometry.blocks));
            if (out != nullptr)
                out->resize(done);
            return -1;
        }
        if (cpm_read_area(disk, static_cast<std::size_t>(file.blocks[i]) * block_size, n,
                          out != nullptr ? out->data() + done : nullptr, message) != 0) {
            if (out != nullptr)
                out->resize(done);
            return -1;
        }
        done += n;
    }
    return 0;
}

// The CPC's formats by their sector IDs, else the disc specification in
// sector 1 of track 0, else the 180K default.
void read_geometry(cpm_disk* disk) {
    if (cpm_cpc_geometry(disk_first_sector_id(disk->image), &disk->geometry) == 0)
        return;
    std::string ignored;
    const unsigned char* specification = disk_find_sector(disk->image, 0, 0, 1, specification_size, &ignored);
    if (specification == nullptr || cpm_geometry_from_disc_specification(specification, &disk->geometry) != 0)
        disk->geometry = cpm_default_geometry();
}

} // namespace

const unsigned char* cpm_data_sector(const cpm_disk& disk, std::size_t offset, std::string* message, int writing) {
    const cpm_geometry& g = disk.geometry;
    const std::size_t track_bytes = static_cast<std::size_t>(g.sectors_per_track) * g.sector_size;
    const std::size_t track = static_cast<std::size_t>(g.reserved_tracks) + offset / track_bytes;
    const std::size_t id = static_cast<std::size_t>(g.first_sector_id) + offset % track_bytes / g.sector_size;
    if (track >= static_cast<std::size_t>(g.sides) * static_cast<std::size_t>(g.tracks_per_side) || id > 255) {
        *message = "past the end of the disc";
        return nullptr;
    }
    const int cylinder = static_cast<int>(g.sides == 2 ? track / 2 : track);
    const int side = static_cast<int>(g.sides == 2 ? track % 2 : 0);
    return disk_find_sector(disk.image, cylinder, side, static_cast<int>(id), g.sector_size, message, writing);
}

namespace {

int walk(const cpm_disk& disk, unsigned char* image, std::size_t offset, std::size_t length, const unsigned char* in,
         unsigned char* out, int writing, std::string* message) {
    const std::size_t sector_size = disk.geometry.sector_size;
    while (length != 0) {
        const unsigned char* sector = cpm_data_sector(disk, offset, message, writing);
        if (sector == nullptr)
            return -1;
        const std::size_t within = offset % sector_size;
        const std::size_t n = std::min(length, sector_size - within);
        if (in != nullptr) {
            // The sector lies in the image, which `image` holds writable.
            std::memcpy(image + (sector - disk.image.data) + within, in, n);
            in += n;
        } else if (out != nullptr) {
            std::memcpy(out, sector + within, n);
            out += n;
        }
        offset += n;
        length -= n;
    }
    return 0;
}

} // namespace

int cpm_walk_area(const cpm_disk& disk, unsigned char* image, std::size_t offset, std::size_t length,
                  const unsigned char* in, unsigned char* out, std::string* message) {
    return walk(disk, image, offset, length, in, out, in != nullptr, message);
}

int cpm_read_area(const cpm_disk& disk, std::size_t offset, std::size_t length, unsigned char* out,
                  std::string* message) {
    return walk(disk, nullptr, offset, length, nullptr, out, 0, message);
}

int cpm_check_writable(const cpm_disk& disk, std::size_t offset, std::size_t length, std::string* message) {
    return walk(disk, nullptr, offset, length, nullptr, nullptr, 1, message);
}

int cpm_open(const unsigned char* data, std::size_t size, cpm_disk* disk, std::string* message) {
    *disk = cpm_disk{};
    if (disk_index_image(data, size, &disk->image, message) != 0)
        return -1;
    read_geometry(disk);
    const cpm_geometry& g = disk->geometry;
    std::vector<unsigned char> directory(g.directory_entries * cpm_entry_size);
    std::string why;
    if (cpm_read_area(*disk, 0, directory.size(), directory.data(), &why) != 0) {
        *message = "the directory cannot be read: " + why;
        return -1;
    }
    cpm_read_directory(g, directory.data(), g.directory_entries, &disk->files);
    // The sectors of every file without a problem yet are looked up now, so
    // that the listing can say which files cannot be read.
    for (cpm_file& file : disk->files)
        if (file.problem.empty() && read_blocks(*disk, file, file.size, nullptr, &why) != 0)
            file.problem = why;
    return 0;
}

int cpm_read_file(const cpm_disk& disk, const cpm_file& file, std::size_t limit, std::vector<unsigned char>* out,
                  std::string* message) {
    out->clear();
    // A file with a problem in its directory entries has no blocks to read.
    if (file.blocks.size() * disk.geometry.block_size < std::min(limit, file.size) ||
        (!file.problem.empty() && limit >= file.size)) {
        *message = file.problem;
        return -1;
    }
    if (read_blocks(disk, file, limit, out, message) != 0) {
        if (!file.problem.empty())
            *message = file.problem;
        return -1;
    }
    return 0;
}
