// The Python package's entries into disc_store.h: a new disc image made,
// files put on one or removed from it, with tessly-disk's rules, locks and
// messages. Unlike the other entries they take no conversion lock: the
// store keeps writers apart by the image's own lock, one writer a thread,
// and waiting up to 30 s for another writer under the conversion lock
// would hold up every conversion. Each runs inside the caught run, so an
// internal pm_error becomes a message, throws nothing, and returns 0, or
// -1 with result->message (without the image's name, which the package
// puts before it) and result->refusal. No signal handler is told of the
// temporary file (a host's signals are its own) and nothing is printed
// while a change waits.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "disc_edit.h"

// The refusal of a name or a user area given, before the image is opened
// (the package raises ValueError), beside disc_edit.h's refusals.
constexpr int disc_bad_name = 16;

// A file to put on a disc as the package is given it: "NAME.TYP" or
// "U:NAME.TYP", in any case, and its bytes.
struct disc_given_file {
    std::string name;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// What tessly-disk -n does: a new blank disc (disc_pcw180 or disc_pcw720)
// as the file `path`, which must not exist.
int disc_write_new(const std::string& path, int format, disc_result* result);

// Asked before each new try while a change waits for another writer: 0
// ends the wait (disc_busy), as when the user interrupts the script.
using disc_keep_waiting = int (*)();

// What tessly-disk -w does, in user area `user` unless a name gives its
// own, stamped at `now`: every name is checked first (disc_bad_name).
// Waits up to `wait_ms` for another writer, while `keep_waiting` says so.
int disc_write_put(const std::string& path, const std::vector<disc_given_file>& files, int user, int replace,
                   const cpm_clock& now, int wait_ms, disc_keep_waiting keep_waiting, disc_result* result);

// What tessly-disk -r does; `force` as its -f.
int disc_write_remove(const std::string& path, const std::vector<std::string>& names, int force, int wait_ms,
                      disc_keep_waiting keep_waiting, disc_result* result);

// The room on the disc in the `size` bytes at `image`, and its words
// ("121K and 58 directory entries free"): 0, or -1 for a disc that cannot
// be written.
int disc_room_left(const unsigned char* image, std::size_t size, disc_room* room, std::string* words);
