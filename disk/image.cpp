// Disk image containers: the index of tracks and sectors over the bytes.
#include "image.h"

#include <cstdio>
#include <cstring>

#include "maplib.h"

namespace {

// Builds an index over a disk image held in memory, recording for each track where its sectors
// lie, without copying any data. disk_index_image picks the container through disk_container_kind;
// index_container then walks the declared tracks and passes the usable ones to index_track, while
// index_raw computes the fixed layout of a dump. A fault in the header fails the whole index, but
// a fault in one track is kept as text in its problem, which disk_find_sector reports when a
// sector there is asked for. Lookups therefore need an image that disk_index_image has filled.
constexpr std::size_t info_block_size = 256;
constexpr std::size_t cylinders_offset = 48;
constexpr std::size_t sides_offset = 49;
constexpr std::size_t track_size_offset = 50;   // CPCEMU
constexpr std::size_t track_table_offset = 52;  // Extended
// 256 - 52 leaves 204 one-byte entries, so a two-sided Extended image can describe at most 102
// cylinders.
constexpr std::size_t track_table_size = info_block_size - track_table_offset;

// In a track information block.
constexpr std::size_t track_size_code_offset = 20;
constexpr std::size_t track_sector_count_offset = 21;
constexpr std::size_t sector_list_offset = 24;
constexpr std::size_t sector_entry_size = 8;
constexpr std::size_t max_sectors_per_track = (info_block_size - sector_list_offset) / sector_entry_size;
static_assert(max_sectors_per_track == 29);

// CPCEMU stores every sector at 128 << N bytes; larger codes are not
// sector sizes any drive wrote.
constexpr int max_size_code = 6;

// The status bits that say a sector was not read whole: in ST1, a data
// error, no data and a missing address mark; in ST2, a data error in the
// data field, deleted data (a control mark) and a missing data address mark.
constexpr unsigned char st1_unread = 0x20 | 0x04 | 0x01;
constexpr unsigned char st2_unread = 0x40 | 0x20 | 0x01;

// Raw dumps: 9 sectors of 512 bytes per track, IDs from 1.
constexpr int raw_sectors = 9;
constexpr std::size_t raw_sector_size = 512;

bool starts_with(const unsigned char* data, std::size_t size, const char* text) {
    const std::size_t n = std::strlen(text);
    return size >= n && std::memcmp(data, text, n) == 0;
}

// The sectors of the track whose information block is at `start`, whose
// bytes end at `end` (the track's declared end, or the image's if sooner).
void index_track(const disk_image& image, std::size_t start, std::size_t end, int cylinder, int side,
                 disk_track* track) {
    // index_container has already checked that a whole 256-byte block lies in the image from
    // `start`, so the fields and sector entries below are read without further bounds checks.
    const unsigned char* info = image.data + start;
    if (std::memcmp(info, "Track-Info", 10) != 0) {
        track->problem = disk_format("track %ld side %ld has no track information block", cylinder, side);
        return;
    }
    const std::size_t count = info[track_sector_count_offset];
    // The count is a byte and could say 255; at 29 the last entry ends exactly at 24 + 29 * 8 =
    // 256, the end of the block.
    if (count > max_sectors_per_track) {
        track->problem = disk_format("track %ld side %ld lists %ld sectors, more than its information block holds",
                                cylinder, side, static_cast<long>(count));
        return;
    }
    const int track_code = info[track_size_code_offset];
    // Only CPCEMU takes its stored size from this code, so only there does a bad one spoil the
    // track. The limit also keeps the shift below within range: code 6 gives 8192 bytes.
    if (image.kind == disk_cpcemu && track_code > max_size_code) {
        track->problem = disk_format("track %ld side %ld has sectors of size code %ld", cylinder, side, track_code);
        return;
    }
    // The entries hold no offsets, so each sector's place is the sum of the stored sizes before
    // it.
    std::size_t at = start + info_block_size;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = info + sector_list_offset + i * sector_entry_size;
        const std::size_t stored =
            image.kind == disk_extended ? pm_little16(entry + 6) : std::size_t{128} << track_code;
        // The length is what really lies before `end`: with 100 bytes left of a stored 512 it is
        // 100, and past the end it is 0. Testing `at >= end` first keeps the unsigned subtraction
        // from wrapping. In an Extended image, N = 2 with 1536 bytes stored (three copies) counts
        // as flawed, with 512 not.
        disk_sector s{};
        s.id = entry[2];
        s.size_code = entry[3];
        s.offset = at;
        s.length = at >= end ? 0 : end - at < stored ? end - at : stored;
        // An Extended image keeps a sector that read differently each time
        // (a weak sector) as several copies of its size, one after another.
        s.flawed = (entry[4] & st1_unread) != 0 || (entry[5] & st2_unread) != 0 ||
                   (image.kind == disk_extended && s.size_code <= max_size_code &&
                    stored != std::size_t{128} << s.size_code);
        // A sector cut short, even to nothing, is still listed, so disk_find_sector can say how
        // many bytes it holds instead of reporting it missing.
        track->sectors.push_back(s);
        at += stored;
    }
}

// Needs data, size and kind set, and at least 256 bytes of image.
int index_container(disk_image* image, std::string* message) {
    const unsigned char* info = image->data;
    image->cylinders = info[cylinders_offset];
    image->sides = info[sides_offset];
    // This must come before the loop, which divides by the number of sides.
    if (image->sides != 1 && image->sides != 2) {
        *message = disk_format("the image claims %ld sides", image->sides);
        return -1;
    }
    if (image->cylinders == 0) {
        *message = "the image holds no tracks";
        return -1;
    }
    const std::size_t tracks = static_cast<std::size_t>(image->cylinders) * static_cast<std::size_t>(image->sides);
    const std::size_t cpcemu_size = pm_little16(info + track_size_offset);
    // Without this check the loop would read track sizes past the header, out of the first track's
    // bytes.
    if (image->kind == disk_extended && tracks > track_table_size) {
        *message = disk_format("the image claims %ld tracks, more than its header describes", static_cast<long>(tracks));
        return -1;
    }
    // One size serves every CPCEMU track, so a bad one is fatal here; in an Extended image it
    // costs only the track concerned.
    if (image->kind == disk_cpcemu && cpcemu_size < info_block_size) {
        *message = disk_format("the image's tracks are %ld bytes, too small for a track", static_cast<long>(cpcemu_size));
        return -1;
    }
    // Unusable tracks get an entry too, since disk_find_sector computes a track's index from its
    // cylinder and side.
    image->tracks.assign(tracks, disk_track{});
    std::size_t start = info_block_size;
    for (std::size_t t = 0; t < tracks; ++t) {
        // With two sides, track 5 is cylinder 2, side 1.
        const int cylinder = static_cast<int>(t) / image->sides;
        const int side = static_cast<int>(t) % image->sides;
        // An Extended entry of 19 means 4864 bytes: the 256-byte block and 9 sectors of 512.
        const std::size_t track_size =
            image->kind == disk_extended ? std::size_t{info[track_table_offset + t]} << 8 : cpcemu_size;
        disk_track* track = &image->tracks[t];
        if (track_size == 0)
            track->problem = disk_format("track %ld side %ld is unformatted", cylinder, side);
        else if (track_size < info_block_size)
            track->problem = disk_format("track %ld side %ld is too small for its information block", cylinder, side);
        else if (start >= image->size || image->size - start < info_block_size)
            track->problem = disk_format("the image ends before track %ld side %ld", cylinder, side);
        else
            index_track(*image, start, image->size - start < track_size ? image->size : start + track_size, cylinder,
                        side, track);
        // Done for tracks with a problem as well, so that the next one is looked for in its
        // declared place; an unformatted track adds 0.
        start += track_size;
    }
    return 0;
}

// Relies on the caller having matched the image's size to the cylinders and sides, so no sector
// can pass the end.
void index_raw(disk_image* image) {
    const std::size_t tracks = static_cast<std::size_t>(image->cylinders) * static_cast<std::size_t>(image->sides);
    image->tracks.assign(tracks, disk_track{});
    for (std::size_t t = 0; t < tracks; ++t)
        for (int s = 0; s < raw_sectors; ++s) {
            disk_sector sector{};
            sector.id = static_cast<unsigned char>(s + 1);
            sector.size_code = 2;
            // The first sector of track 1 is at (1 * 9 + 0) * 512 = 4608.
            sector.offset = (t * raw_sectors + static_cast<std::size_t>(s)) * raw_sector_size;
            sector.length = raw_sector_size;
            image->tracks[t].sectors.push_back(sector);
        }
}

} // namespace

// Signatures are tried before sizes, so a container that happens to be 184320 bytes long is not
// taken for a raw dump.
int disk_container_kind(const unsigned char* data, std::size_t size) {
    if (starts_with(data, size, "MV - CPC"))
        return disk_cpcemu;
    if (starts_with(data, size, "EXTENDED CPC DSK File"))
        return disk_extended;
    if (size == disk_raw_180k_bytes || size == disk_raw_720k_bytes)
        return disk_raw;
    return 0;
}

int disk_index_image(const unsigned char* data, std::size_t size, disk_image* image, std::string* message) {
    *image = disk_image{};
    image->data = data;
    image->size = size;
    if (size > disk_max_image_bytes) {
        *message = disk_format("too large for a disk image (%ld bytes; at most %ld)", static_cast<long>(size),
                          static_cast<long>(disk_max_image_bytes));
        return -1;
    }
    image->kind = disk_container_kind(data, size);
    if (image->kind == disk_cpcemu || image->kind == disk_extended) {
        // The signature alone proves only a few bytes; index_container reads fields further into
        // the block.
        if (size < info_block_size) {
            *message = disk_format("the image ends inside its disk information block (%ld bytes)", static_cast<long>(size));
            return -1;
        }
        return index_container(image, message);
    }
    if (image->kind == disk_raw) {
        image->cylinders = size == disk_raw_180k_bytes ? 40 : 80;
        image->sides = size == disk_raw_180k_bytes ? 1 : 2;
        index_raw(image);
        return 0;
    }
    *message = "not a disk image (neither a CPCEMU nor an Extended image, nor a raw dump of 184320 or 737280 bytes)";
    return -1;
}

const unsigned char* disk_find_sector(const disk_image& image, int cylinder, int side, int id, std::size_t length,
                                      std::string* message, int writing) {
    if (cylinder < 0 || side < 0 || cylinder >= image.cylinders || side >= image.sides) {
        *message = disk_format("track %ld side %ld is not in the image", cylinder, side);
        return nullptr;
    }
    // Cylinder 3, side 1 of a two-sided image is track 3 * 2 + 1 = 7.
    const disk_track& track =
        image.tracks[static_cast<std::size_t>(cylinder) * static_cast<std::size_t>(image.sides) +
                     static_cast<std::size_t>(side)];
    if (!track.problem.empty()) {
        *message = track.problem;
        return nullptr;
    }
    // The first sector with the ID decides: if it is too short or refused as flawed, a later one
    // with the same ID is not tried.
    for (const disk_sector& s : track.sectors)
        if (s.id == id) {
            if (s.length < length) {
                *message = disk_format("track %ld side %ld: sector %ld holds %ld bytes", cylinder, side, id,
                                  static_cast<long>(s.length));
                *message += disk_format(" of %ld", static_cast<long>(length));
                return nullptr;
            }
            // Plain reads still get a flawed sector's bytes.
            if (writing && s.flawed) {
                *message = disk_format("track %ld side %ld: sector %ld is marked unreadable in the image", cylinder,
                                       side, id);
                return nullptr;
            }
            return image.data + s.offset;
        }
    *message = disk_format("track %ld side %ld has no sector %ld", cylinder, side, id);
    return nullptr;
}

int disk_first_sector_id(const disk_image& image) {
    if (image.tracks.empty() || !image.tracks[0].problem.empty())
        return -1;
    // -1 stands for none found yet, as 0 is a possible ID; a track without sectors returns it
    // unchanged.
    int lowest = -1;
    for (const disk_sector& s : image.tracks[0].sectors)
        if (lowest < 0 || s.id < lowest)
            lowest = s.id;
    return lowest;
}

// Every conversion in `f` must be %ld, since the numbers arrive as long; those it does not use are
// ignored. Text beyond 159 characters is cut off.
std::string disk_format(const char* f, long a, long b, long c, long d) {
    char s[160];
    std::snprintf(s, sizeof s, f, a, b, c, d);
    return s;
}
