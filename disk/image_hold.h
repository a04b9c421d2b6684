// The system's side of disc_store.h: the image's lock, its bytes, the new
// image put in its place, and new images made (posix/image_hold.cpp,
// windows/image_hold.cpp; the build takes one). Each returns 0, or -1
// with the reason in *message and, where it says so, the refusal in
// *refusal (disc_busy or disc_refused).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "disc_store.h"

// An image held for a change: open, locked.
struct image_hold {
    std::string target;        // the file replaced (on POSIX, where a link leads)
    std::intptr_t image = -1;  // the image, open for reading (on POSIX the locked descriptor)
    std::intptr_t lock = -1;   // on Windows the lock file, locked
    std::size_t size = 0;      // the image's size when it was locked
    unsigned long mode = 0, owner = 0, group = 0; // on POSIX, kept by the new image
    std::chrono::steady_clock::time_point start; // when the wait began
    int said = 0;              // whether the wait was announced
};

// Opens the image `path` for a change and takes its lock, waiting for
// another writer as wait_a_moment allows.
int hold_image(const std::string& path, const disc_store_options& options, image_hold* h, std::string* message,
               int* refusal);

// Removes what killed writers left beside the held image.
void remove_stale_temporaries(const image_hold& h);

// Reads the held image from its start into `into`, at most `capacity`
// bytes, the count in *got.
int read_held_image(const image_hold& h, unsigned char* into, std::size_t capacity, std::size_t* got,
                    std::string* message);

// Puts `size` bytes in place of the held image, as disc_store.h says.
int replace_held_image(image_hold* h, const unsigned char* bytes, std::size_t size, const disc_store_options& options,
                       std::string* message, int* refusal);

// Releases the lock and closes what hold_image opened; on every way out.
void release_image(image_hold* h);

// Makes the file `path`, which must not exist, with `size` bytes: 0, 1
// when something has the name (left alone), or -1.
int create_new_image(const std::string& path, const unsigned char* bytes, std::size_t size,
                     const disc_store_options& options, std::string* message);

// Creates the file `path`, which must not exist (a link there is not
// followed), with `size` bytes, announced to `note` from its creation on;
// with `like`, given that held image's mode, owner and group; with `flush`,
// flushed to the device. On failure no file of that name is left and the
// note is cleared. Also what tessly-disk's files.h writes files with.
int write_new_bytes(const std::string& path, const unsigned char* bytes, std::size_t size, const image_hold* like,
                    int flush, disc_temporary_note* note, std::string* message);

// (disc_store.cpp) The waiting, alike on every system. Sleeps a moment
// before the next try, and says once, after a second, that it waits:
// 0; or -1, when the wait is over or the caller ends it (keep_waiting),
// with the refusal's words in *message.
// `what` names what keeps the change waiting.
int wait_a_moment(image_hold* h, const disc_store_options& options, const char* what, std::string* message);
