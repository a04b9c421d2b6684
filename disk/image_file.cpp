// Files read whole into memory, never past a limit.
#include "image_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "files.h"
#include "image.h"
#include "maplib.h"

// The bytes go into one of maplib's buffers: populated a step at a time
// before the read fills it, which on Linux saves a page fault per 4 KiB of
// the image, most of the time a listing takes (see bench/README.md).
file_bytes read_whole_file(const char* name, std::size_t limit, file_room* room) {
    constexpr std::size_t step = std::size_t{1} << 18;
    std::FILE* f = std::strcmp(name, "-") == 0 ? stdin : pm_openr(name);
    // The reads go straight into the buffer, in large steps: the stream's
    // own buffer would only copy them once more.
    std::setvbuf(f, nullptr, _IONBF, 0);
    file_bytes file;
    file.known = regular_file_size(f);
    if (file.known > limit) {
        file.too_large = 1;
        if (f != stdin)
            pm_close(f);
        return file;
    }
    // One byte more than the size, to meet the end of the file.
    const std::size_t capacity = file.known != 0 ? file.known + 1 : limit + 1;
    // The bytes go to `base` from `start` on.
    unsigned char* base = nullptr;
    std::size_t start = 0;
    if (room != nullptr && room->block != nullptr && room->size - room->used >= capacity) {
        base = room->block;
        start = room->used;
        file.shared = 1;
    } else {
        base = pm_allocbytes(capacity);
        if (base == nullptr)
            pm_error("%s: %s\n", name, std::strerror(ENOMEM));
    }
    file.block = base + start;
    for (std::size_t n = 0; file.size < capacity; file.size += n) {
        const std::size_t want = std::min(step, capacity - file.size);
        pm_populate_bytes(base, start + file.size, start + file.size + want);
        n = std::fread(file.block + file.size, 1, want, f);
        if (n < want) {
            file.size += n;
            break;
        }
    }
    const int error = std::ferror(f) ? errno : 0;
    if (f != stdin)
        pm_close(f);
    if (error != 0)
        pm_error("%s: %s\n", name, std::strerror(error));
    // A file that grew or shrank is not taken cut short, nor its start
    // alone.
    if (file.known != 0 && file.size != file.known)
        pm_error("%s: changed while it was read\n", name);
    file.too_large = file.size > limit;
    if (file.shared)
        room->used += file.size;
    return file;
}

file_room make_file_room(std::size_t size) {
    file_room room;
    room.block = pm_allocbytes(size);
    room.size = room.block != nullptr ? size : 0;
    return room;
}

void free_file_bytes(const file_bytes& file) {
    if (!file.shared)
        pm_freebytes(file.block);
}

void free_file_room(const file_room& room) {
    pm_freebytes(room.block);
}

// One larger than any disk image is refused by its size alone, or, where
// the size cannot be known first (a pipe), after reading at most one byte
// past the limit.
file_bytes read_image(const char* name, file_room* room) {
    const file_bytes image = read_whole_file(name, disk_max_image_bytes, room);
    if (image.too_large)
        pm_error("%s: too large for a disk image (more than %s bytes)\n", name,
                 std::to_string(disk_max_image_bytes).c_str());
    return image;
}
