// Files read whole into memory, never past a limit: the disk image, in
// every mode, and the files that -w puts on a disc.
#pragma once

#include <cstddef>

struct file_bytes {
    unsigned char* block = nullptr; // one of maplib's buffers (pm_freebytes)
    std::size_t size = 0;           // the bytes read
    std::size_t known = 0;          // the file's size when known before reading (a regular file), else 0
    int too_large = 0;              // larger than the limit: nothing read when its size was known, else limit + 1 bytes
};

// Reads the file `name`, "-" standard input, whole, if it holds at most
// `limit` bytes. A larger one is not read when its size is known first (a
// regular file), and otherwise read one byte past the limit; too_large
// says so. A file that cannot be opened or read is reported through
// pm_error.
file_bytes read_whole_file(const char* name, std::size_t limit);

// Reads the disk image as read_whole_file does; one larger than any disk
// image is refused through pm_error.
file_bytes read_image(const char* name);
