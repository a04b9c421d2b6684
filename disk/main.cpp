// tessly-disk: the files and pictures on a PCW disk image.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "conversion_limits.h"
#include "cpm.h"
#include "listing.h"
#include "maplib.h"
#include "names.h"
#include "command_line.h"
#include "write_out.h"

namespace {

// The size of the file behind `f` when it can be known without reading it
// (a regular file), else 0. Leaves the stream at its start.
std::size_t known_size(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(f);
    std::rewind(f);
    return end > 0 ? static_cast<std::size_t>(end) : 0;
}

// The image's bytes, in one of maplib's buffers: populated a step at a time
// before the read fills it, which on Linux saves a page fault per 4 KiB of
// the image, most of the time a listing takes (see bench/README.md).
struct image_bytes {
    unsigned char* block = nullptr;
    std::size_t size = 0; // bytes read
};

// Reads the image, "-" standard input. One larger than any disk image is
// refused by its size alone, or, where the size cannot be known first (a
// pipe), after reading at most one byte past the limit.
image_bytes read_image(const char* name) {
    constexpr std::size_t step = std::size_t{1} << 18;
    std::FILE* f = std::strcmp(name, "-") == 0 ? stdin : pm_openr(name);
    const std::size_t expected = known_size(f);
    if (expected > disk_max_image_bytes)
        pm_error("%s: too large for a disk image (more than %zu bytes)\n", name, disk_max_image_bytes);
    image_bytes image;
    // One byte more than the size, to meet the end of the file.
    const std::size_t capacity = expected != 0 ? expected + 1 : disk_max_image_bytes + 1;
    image.block = pm_allocbytes(capacity);
    if (image.block == nullptr)
        pm_error("%s: %s\n", name, std::strerror(ENOMEM));
    for (std::size_t n = 0; image.size < capacity; image.size += n) {
        const std::size_t want = std::min(step, capacity - image.size);
        pm_populate_bytes(image.block, image.size, image.size + want);
        n = std::fread(image.block + image.size, 1, want, f);
        if (n < want) {
            image.size += n;
            break;
        }
    }
    const int error = std::ferror(f) ? errno : 0;
    if (f != stdin)
        pm_close(f);
    if (error != 0)
        pm_error("%s: %s\n", name, std::strerror(error));
    if (image.size > disk_max_image_bytes)
        pm_error("%s: too large for a disk image (more than %zu bytes)\n", name, disk_max_image_bytes);
    return image;
}

int list_files(const cpm_disk& disk, std::uint64_t max_pixels) {
    std::vector<std::string> damage(disk.files.size());
    for (std::size_t i = 0; i < disk.files.size(); ++i)
        std::printf("%s\n", listing_line(disk, disk.files[i], max_pixels, &damage[i]).c_str());
    pm_flush_stdout();
    int damaged = 0;
    for (std::size_t i = 0; i < disk.files.size(); ++i)
        if (!damage[i].empty()) {
            pm_message("%s: %s\n", cpm_shown_name(disk.files[i]).c_str(), damage[i].c_str());
            damaged = 1;
        }
    return damaged;
}

void write_one_file(const cpm_disk& disk, const char* name) {
    std::string why;
    const cpm_file* file = cpm_find_file(disk, name, &why);
    if (file == nullptr)
        pm_error("%s: %s\n", name, why.c_str());
    std::vector<unsigned char> bytes;
    if (cpm_read_file(disk, *file, file->size, &bytes, &why) != 0)
        pm_error("%s: %s\n", cpm_shown_name(*file).c_str(), why.c_str());
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    pm_flush_stdout();
}

int run(int argc, char** argv) {
    pbm_init(&argc, argv);
    disk_options o;
    char message[256];
    const int request = scan_disk_arguments(argc, argv, &o, message, sizeof message);
    switch (request) {
    case disk_help:
        print_disk_help();
        pm_flush_stdout();
        return 0;
    case disk_version:
        std::printf("%s\n", disk_banner);
        pm_flush_stdout();
        return 0;
    case disk_usage_error:
        pm_error("%s\n%s\n", message, disk_usage_line);
    default:
        break;
    }
    // TESSLY_MAX_PIXELS, when set, is the default of --max-pixels.
    std::string why;
    if (!o.max_pixels_given && (request == disk_list || request == disk_convert) &&
        max_pixels_from_environment(&o.max_pixels, &why) < 0)
        pm_error("%s\n", why.c_str());
    image_bytes image = read_image(o.image);
    cpm_disk disk;
    if (cpm_open(image.block, image.size, &disk, &why) != 0)
        pm_error("%s: %s\n", o.image, why.c_str());
    int status = 0;
    switch (request) {
    case disk_list:
        status = list_files(disk, o.max_pixels);
        break;
    case disk_one_file:
        write_one_file(disk, o.name);
        break;
    default:
        status = write_all(disk, o, request == disk_convert) != 0 ? 1 : 0;
        break;
    }
    pm_freebytes(image.block);
    return status;
}

} // namespace

PM_MAIN(run)
