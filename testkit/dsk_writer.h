// A small PCW disc writer for the tests, the fuzzer's seeds and the
// benchmark: formats a disc in memory, puts files on it as CP/M Plus does,
// and stores it in the three containers tessly-disk reads. The tests change
// its bytes afterwards to make every kind of damage.
#pragma once

#include <string>

#include "mda_writer.h"

// A disc in logical order: track t's sector s (counted from 0, ID
// first_id + s) at (t * sectors_per_track + s) * sector_size.
struct test_disc {
    int sides = 1;
    int tracks_per_side = 0;
    int sectors_per_track = 0;
    int sector_size = 0;
    int reserved_tracks = 0;
    int block_size = 0;
    int directory_blocks = 0;
    int first_id = 1;
    int next_block = 0; // the next block add_file takes
    bytes data;
};

// Formatted discs (every byte 0xE5) with the disc specification in track 0:
// the PCW's 180K and 720K discs, and a small one (one side of 10 tracks of
// 4 sectors of 256 bytes, 1K blocks, one directory block of 32 entries)
// that tests can cut at every byte.
test_disc pcw180_disc();
test_disc pcw720_disc();
test_disc tiny_disc();

// A 180K disc with 2K blocks (one side of 40 tracks, 87 blocks, 128
// directory entries): block numbers of 8 bits, so that one directory entry
// maps 32K, two 16K extents (the extent mask 1).
test_disc wide_entry_disc();

// The CPC's formats, which carry no specification: data (sector IDs from
// 0xC1, no reserved track) and system (IDs from 0x41, 2 reserved tracks).
test_disc cpc_data_disc();
test_disc cpc_system_disc();

// Gives an empty disc CP/M Plus's date stamps: the disc label in entry 0,
// whose byte 12 is `flags` (0x10 creation stamps, 0x40 access stamps, 0x20
// update stamps, with 0x01, a label), and a stamps entry, its stamps zero,
// in every fourth entry.
void add_date_stamps(test_disc* d, unsigned char flags);

// `n` bytes that look like no file system structure, the same for a seed:
// the contents of the tests' files.
bytes random_bytes(std::size_t n, unsigned seed);

// The blocks of the data area and whether block numbers take 16 bits.
int disc_blocks(const test_disc& d);
bool wide_block_numbers(const test_disc& d);

// Byte `offset` of the data area (after the reserved tracks), and
// directory entry `index`.
unsigned char* data_area(test_disc* d, std::size_t offset);
unsigned char* directory_entry(test_disc* d, int index);

// Puts a file on the disc as CP/M Plus does: blocks from next_block on, a
// directory entry per 16K extent in the first unused entries, the last
// record's byte count in S1 when `exact` (else whole records, the last one
// padded with 0x1A). Returns the index of its first directory entry.
int add_file(test_disc* d, int user, const std::string& name, const std::string& type, const bytes& content,
             bool exact = true);

// How a disc is stored.
struct container_options {
    bool interleaved = false;      // each track's sectors stored in the order 1, 3, 5... 2, 4...
    std::vector<int> unformatted;  // logical tracks stored as never formatted (Extended only)
};

bytes cpcemu_image(const test_disc& d, const container_options& o = {});
bytes extended_image(const test_disc& d, const container_options& o = {});
// Sectors in logical order, as the raw dumps hold them.
bytes raw_image(const test_disc& d);

// Where logical track t's information block starts in a CPCEMU or Extended
// image made above (the tracks all stored, none unformatted).
std::size_t track_info_offset(const test_disc& d, int track);
