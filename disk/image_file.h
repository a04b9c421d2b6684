// Files read whole into memory, never past a limit: the disk image, in
// every mode, and the files that -w puts on a disc.
#pragma once

#include <cstddef>

struct file_bytes {
    unsigned char* block = nullptr; // the bytes, in one of maplib's buffers
    std::size_t size = 0;           // the bytes read
    std::size_t known = 0;          // the file's size when known before reading (a regular file), else 0
    int too_large = 0;              // larger than the limit: nothing read when its size was known, else limit + 1 bytes
    int shared = 0;                 // the bytes lie in a file_room, freed with it
};

// Room for several files read one after another into one of maplib's
// buffers: their memory comes in one piece, rather than a page fault for
// every 4 KiB of each file.
struct file_room {
    unsigned char* block = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
};

// Reads the file `name`, "-" standard input, whole, if it holds at most
// `limit` bytes: into `room` when given and it has room for the file, else
// into a buffer of its own. A larger one is not read when its size is
// known first (a regular file), and otherwise read one byte past the
// limit; too_large says so. A file that cannot be opened or read is
// reported through pm_error, and so is a regular file whose size changes
// while it is read ("changed while it was read").
file_bytes read_whole_file(const char* name, std::size_t limit, file_room* room = nullptr);

// Reads the disk image as read_whole_file does (into `room` when given);
// one larger than any disk image is refused through pm_error.
file_bytes read_image(const char* name, file_room* room = nullptr);

// Room for `size` bytes of files; its memory comes as it is filled.
file_room make_file_room(std::size_t size);

// Frees a file's bytes (unless they lie in a room), and a room.
void free_file_bytes(const file_bytes& file);
void free_file_room(const file_room& room);
