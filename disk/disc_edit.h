// Changing PCW disc images, over bytes in memory: new blank discs, and
// files put on a disc or removed from it. Image bytes go in, and the new
// image's bytes or the reason for a refusal come out; no file is opened,
// so the page calls this as tessly-disk -n, -w and -r do.
//
// A change is made whole or not at all. Every byte of the image that the
// change does not need (other files, the disc label, the reserved tracks,
// sectors outside the file system, the container's header) stays as it was.
// A disc whose file system is damaged (directory entries that contradict
// each other, a block named twice or past the end of the disc, date stamps
// out of place) is refused; a file whose sectors are missing or cut short
// is no reason to refuse, but blocks on such sectors are never written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The formats of a new disc: the PCW's 3" CF2 disc (180K) and its 3.5" /
// CF2DD disc (720K).
enum { disc_pcw180 = 180, disc_pcw720 = 720 };

// The local time that files put on a disc are stamped with, where the disc
// keeps date stamps.
struct cpm_clock {
    int year = 1978, month = 1, day = 1; // a date from 1 January 1978 on stamps a file
    int hour = 0, minute = 0;
};

// The room left on a disc.
struct disc_room {
    std::size_t free_bytes = 0;   // in free blocks that can be written
    std::size_t free_entries = 0; // directory entries that a file may take
    std::size_t block_size = 0;
};

// A file to put on a disc: its user area (0 to 15), its name on the disc
// ("NAME.TYP" or "NAME", as cpm_name_problem takes it once in upper case)
// and its bytes.
struct disc_file {
    int user = 0;
    std::string name;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// Why a change was refused, for callers that offer a way round it.
enum {
    disc_refused = 1,    // any reason but those below
    disc_name_taken = 2, // a file of the name is on the disc (replace allows it)
    disc_read_only = 3,  // a file to remove is marked read-only (force allows it)
    disc_busy = 4,       // (disc_store.h) another program is changing the image, or has it open
    disc_protected = 5   // a file to replace is marked read-only or has a password (nothing allows it)
};

struct disc_result {
    std::vector<unsigned char> image; // the new image, after a change
    std::string message;              // why not, after a refusal
    int refusal = 0;                  // 0 after a change, else one of the refusals above
    int count = 0;                    // the files written or removed
    disc_room room;                   // what the new image has left
};

// A new, blank disc in the Extended DSK container: every sector as a
// formatter writes it (the filler 0xE5; in the first, the disc
// specification). `format` is disc_pcw180 or disc_pcw720; -1 for another.
int disc_new_image(int format, std::vector<unsigned char>* image);

// The room on the disc in the `size` bytes at `data`. Returns 0, or -1
// with the reason in *message (no disc, or one that is not written).
int disc_room_of(const unsigned char* data, std::size_t size, disc_room* room, std::string* message);

// Names are matched as CP/M matches them: in upper case, byte for byte
// against a directory entry's name and type, their attribute bits (the
// high bit of each byte) aside. An entry whose name holds lower-case
// letters, which another tool made, is another file to CP/M: listed and
// read as it stands, but never replaced or removed by a name given here.
//
// CP/M Plus's protections, as its own commands keep them:
//
//   the file on the disc   put, replace 0   put, replace 1   remove   remove, force 1
//   plain                  name taken       replaced         removed  removed
//   read-only              refused          refused          refused  removed
//   password-protected     refused          refused          removed  removed

// Puts the files on the disc: each in the lowest free blocks and the first
// unused directory entries (never where date stamps belong), its exact
// size recorded as CP/M Plus does, stamped at `now` as the disc label asks.
// A name (in upper case) already on the disc in that user area is refused
// (disc_name_taken) unless `replace`, which removes that file first; a file
// marked read-only or protected by a password is refused even so
// (disc_protected). Returns 0 with the new image in result->image, or -1
// with result->message and result->refusal.
int disc_put_files(const unsigned char* data, std::size_t size, const std::vector<disc_file>& files, int replace,
                   const cpm_clock& now, disc_result* result);

// Removes the files that `names` name ("NAME.TYP" or "U:NAME.TYP", in any
// case, as cpm_find_cpm_name finds them), with their password entries, and
// clears their date stamps. A name that finds no file, or more than one,
// is refused; so is a file marked read-only (disc_read_only), unless
// `force`. A password does not keep a file from being removed. Returns as
// disc_put_files does.
int disc_remove_files(const unsigned char* data, std::size_t size, const std::vector<std::string>& names, int force,
                      disc_result* result);

// The same changes made to the `size` bytes at `data` themselves, which a
// refusal leaves as they were; result->image stays empty. What the command
// line uses, which has no need of the old bytes once they are changed.
int disc_put_files_in_place(unsigned char* data, std::size_t size, const std::vector<disc_file>& files, int replace,
                            const cpm_clock& now, disc_result* result);
int disc_remove_files_in_place(unsigned char* data, std::size_t size, const std::vector<std::string>& names,
                               int force, disc_result* result);

// "121K and 58 directory entries free".
std::string disc_room_words(const disc_room& room);

// "PHOTO.MDA needs 21K, 12K free": the refusal for a file of `size` bytes
// named `shown` on a disc with `room`.
std::string disc_needs_words(const std::string& shown, std::size_t size, const disc_room& room);
