// The PCW's file system, CP/M Plus, on a disk image in memory: the disc's
// geometry, its directory and its files' bytes. No file is opened here, so
// the page can use it as the program does.
//
// Geometry. The first sector of track 0 (ID 1) holds the disc
// specification when its first byte, the format, is 0 or 3:
//
//   byte  field
//   0     format: 0 single-sided (the 180K disc), 3 double-sided (720K)
//   1     sidedness in bits 0-1: 0 one side, 1 both sides alternating
//         (logical track t is cylinder t / 2, side t % 2)
//   2     tracks per side
//   3     sectors per track (their IDs count from 1)
//   4     sector size: 128 << this byte
//   5     reserved tracks, before the data area
//   6     block shift: blocks of 128 << this byte (3: 1K, 4: 2K)
//   7     directory blocks, at the start of the data area
//
// Without a valid one (or with one that asks for more than 2048 directory
// entries) the disc is the 180K default: one side of 40 tracks of
// 9 sectors of 512 bytes, 1 reserved track, 1K blocks, 2 directory blocks
// (64 entries). The 720K disc: both sides of 80 tracks, 2K blocks, 4
// directory blocks (256 entries). A disc whose first track's sector IDs
// begin at 0xC1 or 0x41 is the CPC's data or system format (no
// specification; 0 or 2 reserved tracks).
//
// Directory entries, 32 bytes each:
//
//   byte    field
//   0       user area 0-15; 0xE5 an unused entry; 16-31 passwords, 0x20 the
//           disc label, 0x21 date stamps: none of them a file
//   1-8     name, 9-11 type: ASCII padded with spaces; the high bit of each
//           byte is an attribute, not part of the name
//   12      EX, extent number, low 5 bits
//   13      S1, the bytes used in the file's last record (0: all 128)
//   14      S2, extent number, high bits (extent = EX + 32 x S2)
//   15      RC, records (128 bytes) used in the entry's last 16K extent
//   16-31   block numbers: 16 of 8 bits when the disc has at most 256
//           blocks, else 8 of 16 bits, least significant byte first
//
// A directory entry maps 16 block numbers' worth of the file (16K on the
// PCW's discs); its extent number is the last 16K extent it holds. A file
// is its entries in the order of their extent numbers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "image.h"

// The directory's layout, which the reader and the writer share.
constexpr std::size_t cpm_entry_size = 32;         // bytes in a directory entry
constexpr std::size_t cpm_record_size = 128;       // CP/M's record
constexpr std::size_t cpm_extent_records = 128;    // records in a 16K extent
constexpr std::size_t cpm_first_block_number = 16; // the byte of an entry where its block numbers begin
constexpr int cpm_max_user = 15;                   // user areas 0 to 15; an entry whose byte 0 is more is no file's

struct cpm_geometry {
    int sides = 0;             // 1, or 2 alternating
    int tracks_per_side = 0;
    int sectors_per_track = 0;
    int first_sector_id = 0;   // 1 on the PCW
    std::size_t sector_size = 0;
    int reserved_tracks = 0;
    std::size_t block_size = 0;
    int directory_blocks = 0;
    std::size_t blocks = 0;    // blocks in the data area, directory included
    int wide_block_numbers = 0; // 16-bit block numbers (more than 256 blocks)
    std::size_t directory_entries = 0;
    const char* source = "";   // how the geometry was found, for people
};

struct cpm_file {
    int user = 0;
    std::string name;          // "NAME.TYP", or "NAME" with a blank type; attribute bits and
                               // padding gone, a control byte shown as '?'
    std::string field;         // the entry's 11 bytes of name and type as they stand, attribute bits
                               // cleared: what CP/M matches a name against
    std::size_t size = 0;      // bytes
    std::vector<unsigned> blocks; // the blocks holding its bytes, in order
    std::vector<std::size_t> entries; // its directory entries (by index), by extent number
    std::string problem;       // what is wrong with it; empty when its bytes can be read
};

struct cpm_disk {
    disk_image image;
    cpm_geometry geometry;
    std::vector<cpm_file> files; // by user area, then name
};

// The block numbers that a directory entry holds: 16 of 8 bits, or 8 of
// 16 bits on a disc of more than 256 blocks.
std::size_t cpm_numbers_per_entry(const cpm_geometry& g);
// Block number `i` of the directory entry at `entry`, read and written.
unsigned cpm_block_number(const cpm_geometry& g, const unsigned char* entry, std::size_t i);
void cpm_set_block_number(const cpm_geometry& g, unsigned char* entry, std::size_t i, unsigned block);

// The 180K default geometry; and the geometry that the disc specification
// in the 16 bytes at p gives (0), or -1 when they hold none.
cpm_geometry cpm_default_geometry();
int cpm_geometry_from_disc_specification(const unsigned char* p, cpm_geometry* g);

// The geometry of the CPC's data format (sector IDs from 0xC1) or system
// format (from 0x41), or -1 for any other first sector ID.
int cpm_cpc_geometry(int first_sector_id, cpm_geometry* g);

// The disc in the `size` bytes at `data`, which must outlive *disk: the
// image's index, the geometry and the files. Returns 0, or -1 with the
// reason in *message when there is no disc to read (not an image, or a
// directory that cannot be read). A damaged file is no failure here: its
// problem says what is wrong.
int cpm_open(const unsigned char* data, std::size_t size, cpm_disk* disk, std::string* message);

// The files of a directory, from its raw bytes (`entries` entries of 32
// bytes); cpm_open uses it after reading the directory's blocks.
void cpm_read_directory(const cpm_geometry& g, const unsigned char* directory, std::size_t entries,
                        std::vector<cpm_file>* files);

// The sector holding byte `offset` of the data area: a pointer to
// geometry.sector_size bytes, or null with the reason in *message. With
// `writing`, a sector marked unreadable in the image is refused too.
const unsigned char* cpm_data_sector(const cpm_disk& disk, std::size_t offset, std::string* message,
                                     int writing = 0);

// Walks the sectors that hold `length` bytes of the data area from
// `offset`: with `in`, copies those bytes into the sectors through `image`
// (the image's own bytes, writable, as the writer holds them); else copies
// them out into `out`, or with null `out` only checks that the sectors are
// there whole. Returns 0, or -1 with the reason in *message.
int cpm_walk_area(const cpm_disk& disk, unsigned char* image, std::size_t offset, std::size_t length,
                  const unsigned char* in, unsigned char* out, std::string* message);
// The walk that only reads: into `out`, or with null `out` only checks.
int cpm_read_area(const cpm_disk& disk, std::size_t offset, std::size_t length, unsigned char* out,
                  std::string* message);
// Checks that the sectors are there whole and may be written: none of them
// marked unreadable in the image.
int cpm_check_writable(const cpm_disk& disk, std::size_t offset, std::size_t length, std::string* message);

// Reads the first `limit` bytes of a file (all of it when limit is larger)
// into *out. Returns 0, or -1 with the reason in *message; *out then holds
// the bytes before the failure. The reason for a file with a problem is that
// problem.
int cpm_read_file(const cpm_disk& disk, const cpm_file& file, std::size_t limit, std::vector<unsigned char>* out,
                  std::string* message);

// "U:NAME.TYP", as the listing shows a file.
std::string cpm_shown_name(const cpm_file& file);
