// Disk image containers: the CPCEMU format ("MV - CPC"), the Extended
// format ("EXTENDED CPC DSK File") and raw sector dumps of a PCW disk, read
// from bytes in memory. No file is opened here: the caller owns the bytes,
// which must outlive the index made over them.
//
// CPCEMU and Extended images begin with a 256-byte disk information block:
//
//   offset  size  field
//   0       34    "MV - CPCEMU Disk-File\r\nDisk-Info\r\n" or
//                 "EXTENDED CPC DSK File\r\nDisk-Info\r\n" (8 and 21
//                 bytes of which are examined)
//   34      14    the name of the program that wrote it
//   48      1     cylinders (tracks per side)
//   49      1     sides, 1 or 2
//   50      2     CPCEMU: the size of every track, information block
//                 included, least significant byte first
//   52      204   Extended: one byte per track, its size / 256, 0 for a
//                 track that was never formatted; the tracks in the order
//                 cylinder 0 side 0, cylinder 0 side 1, cylinder 1 side 0...
//
// and the tracks follow it in that order, each a 256-byte track
// information block and then its sectors' data:
//
//   0       10    "Track-Info" (then "\r\n" and padding)
//   16      1     cylinder
//   17      1     side
//   20      1     N, the sector size code (128 << N bytes): CPCEMU stores
//                 every sector of the track at this size
//   21      1     sectors on the track (at most 29 fit in the block)
//   24      8 x   per sector: C, H, R (its ID), N, two status bytes (the
//                 controller's ST1 and ST2 as the dump read it), and
//                 (Extended only) the bytes stored for it, least
//                 significant first
//
// A sector is found by its ID, R, never by its place in the track: dumps
// store the sectors of a track in the order the disk's interleave put them.
// A raw dump is 184,320 bytes (40 tracks of 9 sectors of 512 bytes, one
// side) or 737,280 bytes (80 cylinders of both sides, the sides
// alternating), the sectors of each track in ID order from 1.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The largest image read, 4 MiB: a 720K disk in the Extended format is
// about 760 KiB, and nothing that the PCW wrote comes near the limit.
constexpr std::size_t disk_max_image_bytes = std::size_t{4} << 20;

// The two raw dump sizes.
constexpr std::size_t disk_raw_180k_bytes = 40 * 9 * 512;
constexpr std::size_t disk_raw_720k_bytes = 160 * 9 * 512;

enum { disk_cpcemu = 1, disk_extended = 2, disk_raw = 3 };

// One sector as stored: its ID and where its bytes are in the image.
struct disk_sector {
    unsigned char id;       // R
    unsigned char size_code; // N
    std::size_t offset;     // of its data, in the image
    std::size_t length;     // bytes of data stored (cut short where the image ends)
    int flawed;             // 1 when the dump found it unreadable or kept it more than once
};

// One track of the image.
struct disk_track {
    std::string problem; // why no sector of it can be read; empty when it holds sectors
    std::vector<disk_sector> sectors;
};

// The index of an image: its tracks, in the order cylinder 0 side 0,
// cylinder 0 side 1, cylinder 1 side 0...
struct disk_image {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    int kind = 0;      // disk_cpcemu, disk_extended or disk_raw
    int cylinders = 0;
    int sides = 0;
    std::vector<disk_track> tracks;
};

// printf's words for the reader's messages, with up to four numbers.
std::string disk_format(const char* f, long a, long b = 0, long c = 0, long d = 0);

// The container that the `size` bytes at `data` claim to be, by their
// signature or, for a raw dump, their size alone: disk_cpcemu,
// disk_extended or disk_raw, or 0 for none. Whether the image is whole is
// for disk_index_image to find; this tells an image, even a damaged one,
// from other files (the page opens a file as a disk image by it).
int disk_container_kind(const unsigned char* data, std::size_t size);

// Indexes the `size` bytes at `data`. Returns 0, or -1 with the reason in
// *message when they are not an image this reader takes (not a disk image,
// too large, a disk information block that is cut short or describes no
// track). A track that is cut short, unformatted or malformed is not a
// failure here: its problem is kept, and reading its sectors says why.
int disk_index_image(const unsigned char* data, std::size_t size, disk_image* image, std::string* message);

// The data of the sector with ID `id` on `cylinder`, `side`: at least
// `length` bytes of it. Returns a pointer into the image, or null with the
// reason in *message (a missing track or sector, a sector that holds fewer
// bytes). With `writing`, a flawed sector is refused too: what a drive
// could not read back, or an image keeps in several copies, is no place
// for a file.
const unsigned char* disk_find_sector(const disk_image& image, int cylinder, int side, int id, std::size_t length,
                                      std::string* message, int writing = 0);

// The lowest sector ID on cylinder 0, side 0; -1 when it holds none.
int disk_first_sector_id(const disk_image& image);
