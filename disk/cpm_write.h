// The parts of the writer, over a disc being changed in memory: its data
// area's sectors, its allocation map, its directory entries and their date
// stamps. disc_edit.cpp puts them together; nothing here opens a file.
//
// CP/M Plus's directory, as far as the writer changes it (cpm.h has the
// file entries):
//
//   byte 0  16 + U: a password entry of the file of the same name in user
//           area U, which a file keeps from being replaced
//   0x20    the disc label; its byte 12 says which date stamps files get:
//           bit 4 a creation stamp, bit 6 an access stamp instead, bit 5
//           an update stamp
//   0x21    the date stamps of the three entries before it, in every
//           fourth entry (3, 7, 11...): for each of them, ten bytes from
//           byte 1 + 10 x its place in the group: the creation or access
//           stamp, the update stamp (4 bytes each: the day, counted from 1
//           on 1 January 1978, least significant byte first; the hour and
//           the minute in BCD), the password mode and a spare byte.
//           A file's stamps are those of its first directory entry.
//
// Byte 9's high bit marks a file read-only. A file is removed by putting
// 0xE5 in byte 0 of each of its entries, as CP/M does.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cpm.h"
#include "disc_edit.h"

constexpr unsigned char cpm_unused = 0xE5;
constexpr unsigned char cpm_label = 0x20;
constexpr unsigned char cpm_stamps = 0x21;

// A block's state in the allocation map: free, or taken by a file or the
// directory, and whether every sector of it can be read and written.
enum { block_taken = 1, block_unreadable = 2 };

// A disc being changed, in place.
struct cpm_edit {
    unsigned char* image = nullptr;       // the image's bytes, writable, for a change (null to read only)
    cpm_disk disk;                        // the disc as opened over `image`
    std::vector<unsigned char> directory; // its directory's bytes, changed here, then written back
    std::vector<unsigned char> blocks;    // per block: block_taken and block_unreadable bits
    int stamped = 0;                      // every fourth entry holds date stamps
    int label_flags = 0;                  // the disc label's byte 12; 0 without a label
};

// The data area (data_area.cpp). Copies `length` bytes into the data area
// from `offset` (cpm.h's cpm_read_area reads them); 0, or -1 with the
// reason.
int cpm_write_area(cpm_edit* e, std::size_t offset, const unsigned char* bytes, std::size_t length,
                   std::string* message);

// The allocation map (allocation.cpp). Marks the directory's blocks and
// every block that a file's entries name as taken, and blocks with a
// sector that cannot be read as unreadable. Returns 0, or -1 with what is
// wrong when a block number is past the end of the disc or in the
// directory, or two entries name one block.
int cpm_map_blocks(cpm_edit* e, std::string* message);
// Free blocks that can be written.
std::size_t cpm_free_blocks(const cpm_edit& e);
// A removed file's blocks, free again (those that can be read).
void cpm_release_blocks(cpm_edit* e, const cpm_file& file);
// Takes the `count` lowest free blocks, which must be there.
std::vector<unsigned> cpm_take_blocks(cpm_edit* e, std::size_t count);

// Date stamps (date_stamps.cpp). Finds whether the directory keeps date
// stamps and what the label asks for; -1 with the reason when stamps stand
// where no stamps belong.
int cpm_find_stamps(cpm_edit* e, std::string* message);
// Whether directory entry `index` is a place for stamps, which no file
// takes.
int cpm_stamp_place(const cpm_edit& e, std::size_t index);
// The stamps of directory entry `index`: the label's stamps at `now`, or
// with null none at all.
void cpm_set_stamps(cpm_edit* e, std::size_t index, const cpm_clock* now);
// CP/M's day number: 1 on 1 January 1978; 0 before.
unsigned cpm_day_number(int year, int month, int day);

// The directory (directory_write.cpp).
// Unused entries that a file may take.
std::size_t cpm_free_entries(const cpm_edit& e);
// Blocks and directory entries that a file of `size` bytes takes.
std::size_t cpm_blocks_needed(const cpm_geometry& g, std::size_t size);
std::size_t cpm_entries_needed(const cpm_geometry& g, std::size_t size);
// The file's password entries, by index.
std::vector<std::size_t> cpm_password_entries(const cpm_edit& e, const cpm_file& file);
// Whether any of the file's entries marks it read-only.
int cpm_read_only(const cpm_edit& e, const cpm_file& file);
// Removes the file's entries and password entries, and clears their stamps.
void cpm_remove_entries(cpm_edit* e, const cpm_file& file);
// Writes the entries of a new file of `size` bytes in `blocks` (as many
// as cpm_blocks_needed gives) in the first unused entries, which must be
// there; its first entry is stamped at `now`. `name` is "NAME.TYP" or
// "NAME", checked already.
void cpm_add_entries(cpm_edit* e, int user, const std::string& name, std::size_t size,
                     const std::vector<unsigned>& blocks, const cpm_clock& now);
