// tessly-disk: the files and pictures on a PCW disk image.
#include <cerrno>
#include <cstring>
#include <vector>

#include "cpm.h"
#include "listing.h"
#include "maplib.h"
#include "names.h"
#include "command_line.h"
#include "write_out.h"

namespace {

// The image's bytes; one larger than any disk image is refused after
// reading at most one byte past the limit.
std::vector<unsigned char> read_image(const char* name) {
    std::FILE* f = pm_openr(name);
    std::vector<unsigned char> data(disk_max_image_bytes + 1);
    std::size_t size = 0;
    while (size < data.size()) {
        const std::size_t n = std::fread(data.data() + size, 1, data.size() - size, f);
        if (n == 0)
            break;
        size += n;
    }
    const int error = std::ferror(f) ? errno : 0;
    pm_close(f);
    if (error != 0)
        pm_error("%s: %s\n", name, std::strerror(error));
    if (size > disk_max_image_bytes)
        pm_error("%s: too large for a disk image (more than %zu bytes)\n", name, disk_max_image_bytes);
    data.resize(size);
    return data;
}

int list_files(const cpm_disk& disk) {
    for (const cpm_file& file : disk.files)
        std::printf("%s\n", listing_line(disk, file).c_str());
    pm_flush_stdout();
    int damaged = 0;
    for (const cpm_file& file : disk.files)
        if (!file.problem.empty()) {
            pm_message("%s: %s\n", cpm_shown_name(file).c_str(), file.problem.c_str());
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
    const std::vector<unsigned char> data = read_image(o.image);
    cpm_disk disk;
    std::string why;
    if (cpm_open(data.data(), data.size(), &disk, &why) != 0)
        pm_error("%s: %s\n", o.image, why.c_str());
    switch (request) {
    case disk_list:
        return list_files(disk);
    case disk_one_file:
        write_one_file(disk, o.name);
        return 0;
    default:
        return write_all(disk, o, request == disk_convert) != 0 ? 1 : 0;
    }
}

} // namespace

PM_MAIN(run)
