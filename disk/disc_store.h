// Disc image files changed safely: made new, or changed under a lock and
// replaced whole, durably. What tessly-disk -n, -w and -r do with the
// file, for any caller in the process (the program, or a host such as a
// scripting language's module, with one writer per thread if it likes).
//
// The guarantees:
// - Whole or not at all. The new image is written under a temporary name
//   beside the old, ".NAME.<process number>.part", flushed to the device,
//   and renamed over the old; the folder is flushed after. After a crash
//   at any moment the path holds the old image or the new one, whole.
// - One writer at a time. A change takes an exclusive lock before it reads
//   the image and holds it until the new image is in place: a second
//   writer, in this process or another, waits for the first (up to
//   `wait_ms`), then works on the image the first left. On POSIX the lock
//   is flock() on the image itself (never fcntl locks, which belong to the
//   process), checked after locking to be on the file the path still
//   names; on Windows LockFileEx on ".NAME.lock", a file beside the image
//   that stays. Readers take no lock.
// - The lock holder removes the temporary files that a killed writer left
//   beside the image (".NAME.<digits>.part"): no other writer is active.
// - On POSIX a link is followed (the file it leads to is replaced), the
//   mode is kept, and the owner and group where the process may set them
//   (as root); a hard link is split: the other names keep the old image.
//   A file that is not a regular file, or that its mode keeps from being
//   written, is refused.
// - An image that changes size while it is read is refused, never changed
//   cut short.
//
// Every function here returns 0, or -1 with result->message (the reason,
// which tessly-disk prints after "IMAGE: ") and result->refusal (disc_edit.h:
// disc_busy when the wait ran out; disc_refused for a failure of the
// system's, such as a missing file or a full disc). On every way out,
// including an exception from `change` (pm_error inside pm_run_caught
// throws), the lock is released and no temporary file is left. Nothing
// here prints, installs a signal handler or ends the process.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "disc_edit.h"

// Where a change announces its temporary file while it exists, for a
// program that removes it when a signal ends the process (tessly-disk's
// handlers do; a host process's signals are its own). `armed` is set once
// `path` holds the temporary's name, which is then created, and cleared
// when the name is gone (renamed or removed); a handler that finds it set
// may remove `path`. A path too long for the buffer is not announced.
struct disc_temporary_note {
    std::atomic<int> armed{0};
    char path[4096] = {};
};

// Sets the note to `path`, armed; disarms it. Nothing with a null note.
void disc_note_temporary(disc_temporary_note* note, const std::string& path);
void disc_clear_temporary(disc_temporary_note* note);

struct disc_store_options {
    // How long a change waits for another writer (and, on Windows, for a
    // reader that holds the image open) before it gives up: 30 s.
    int wait_ms = 30000;
    // Called once, with the words to say, when the wait has lasted a
    // second; null to say nothing.
    void (*waiting)(const std::string& words, void* context) = nullptr;
    void* waiting_context = nullptr;
    // Asked before each new try while the change waits: 0 ends the wait
    // at once, refused as when it runs out (disc_busy), for a host whose
    // user asked to stop; null to wait on.
    int (*keep_waiting)(void* context) = nullptr;
    void* keep_waiting_context = nullptr;
    // When given, told of each temporary file (above).
    disc_temporary_note* note = nullptr;
    // Room for the image's bytes: a buffer from pm_allocbytes of
    // `room_size` bytes, free from `room_used` on, used when that holds
    // the image (the program reads the files and the image into one
    // block); else the image is read into memory of its own.
    unsigned char* room = nullptr;
    std::size_t room_used = 0;
    std::size_t room_size = 0;
};

// Changes the image bytes in place: 0, or -1 with result->message and
// result->refusal (and nothing written). May throw.
using disc_change = int (*)(unsigned char* data, std::size_t size, void* context, disc_result* result);

// Changes the disc image file `path` under its lock: reads it whole (at
// most disk_max_image_bytes), calls `change` on its bytes, and puts the
// changed image in place of the old. result->count and result->room are
// what `change` left there.
int disc_store_change(const std::string& path, disc_change change, void* context, const disc_store_options& options,
                      disc_result* result);

// What tessly-disk -w and -r do, with disc_edit.h's rules and messages:
// the files put on the disc, or removed from it.
int disc_store_put(const std::string& path, const std::vector<disc_file>& files, int replace, const cpm_clock& now,
                   const disc_store_options& options, disc_result* result);
int disc_store_remove(const std::string& path, const std::vector<std::string>& names, int force,
                      const disc_store_options& options, disc_result* result);

// What tessly-disk -n does: a new, blank disc (disc_pcw180 or disc_pcw720)
// as the file `path`, which must not exist: nothing is replaced, nor a
// link followed; refusal disc_name_taken when anything has the name. No
// lock is taken: the temporary file, flushed, is linked into place, and
// the folder flushed after.
int disc_store_new(const std::string& path, int format, const disc_store_options& options, disc_result* result);
