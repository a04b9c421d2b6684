// tessly-disk: the files and pictures on PCW disk images, read and written.
#include <vector>

#include "conversion_limits.h"
#include "cpm.h"
#include "disc_modes.h"
#include "image_file.h"
#include "listing.h"
#include "maplib.h"
#include "names.h"
#include "command_line.h"
#include "signals.h"
#include "write_out.h"

namespace {

// Carries out one request from the command line. run answers help, version and usage errors at
// once and passes changes to change_disc; the other requests go on to read the image, open it as a
// disk, and list it, write one file out, or hand it to write_all. Errors go through pm_error,
// which must not return: the code after it relies on that.
int list_files(const cpm_disk& disk, std::uint64_t max_pixels) {
    std::vector<std::string> damage(disk.files.size());
    for (std::size_t i = 0; i < disk.files.size(); ++i)
        std::printf("%s\n", listing_line(disk, disk.files[i], max_pixels, &damage[i]).c_str());
    pm_flush_stdout();
    int damaged = 0;
    // A second pass, after the flush, so that the messages follow the whole listing instead of
    // mixing with its lines.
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
    // The file is read whole before anything is written, so one that cannot be read puts no bytes
    // on standard output.
    if (cpm_read_file(disk, *file, file->size, &bytes, &why) != 0)
        pm_error("%s: %s\n", cpm_shown_name(*file).c_str(), why.c_str());
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    pm_flush_stdout();
}

int run(int argc, char** argv) {
    // Comes before the scan because it may take arguments of its own out of argv and change argc.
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
        // No break follows: if this call returned, a usage error would run on into change_disc.
        pm_error("%s\n%s\n", message, disk_usage_line);
    case disk_new:
    case disk_write:
    case disk_remove:
        remove_temporary_on_signals();
        return change_disc(request, o);
    default:
        break;
    }
    // TESSLY_MAX_PIXELS, when set, is the default of --max-pixels.
    std::string why;
    // The environment is looked at only where the limit matters and no option gave it, so a bad
    // value cannot stop other requests.
    if (!o.max_pixels_given && (request == disk_list || request == disk_convert) &&
        max_pixels_from_environment(&o.max_pixels, &why) < 0)
        pm_error("%s\n", why.c_str());
    file_bytes image = read_image(o.image);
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
        remove_temporary_on_signals();
        status = write_all(disk, o, request == disk_convert) != 0 ? 1 : 0;
        break;
    }
    // Freed after the last use of disk, which was opened on these bytes.
    pm_freebytes(image.block);
    return status;
}

} // namespace

PM_MAIN(run)
