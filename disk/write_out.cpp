// Writing every file of a disc into a folder.
#include "write_out.h"

#include <cstdint>
#include <map>

#include "files.h"
#include "listing.h"
#include "maplib.h"
#include "host_names.h"
#include "tessly.h"
#include "tessly_png.h"

namespace {

void report(const cpm_file& file, const std::string& reason) {
    pm_message("%s: %s\n", cpm_shown_name(file).c_str(), reason.c_str());
}

// The bytes to write for the file: its own, or converted. Returns 0, or -1
// after reporting why not.
int output_bytes(const cpm_disk& disk, const cpm_file& file, const disk_options& o, int convert,
                 std::vector<unsigned char>* out) {
    std::string why;
    if (cpm_read_file(disk, file, SIZE_MAX, out, &why) != 0) {
        report(file, why);
        return -1;
    }
    if (!convert)
        return 0;
    pm_bytes_result result;
    const int status = o.png ? convert_mda_png_bytes(out->data(), out->size(), o.flags, &result)
                             : convert_mda_bytes(out->data(), out->size(), o.flags, &result);
    if (status != 0) {
        std::string message = result.message;
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
        report(file, message);
        return -1;
    }
    out->swap(result.output);
    return 0;
}

// Writes the bytes as folder/name, through a temporary name.
int write_one(const cpm_file& file, const std::string& folder, const std::string& name,
              const std::vector<unsigned char>& bytes) {
    const std::string path = folder + "/" + name;
    const std::string temporary = folder + "/." + name + "." + std::to_string(process_number()) + ".part";
    std::string why;
    if (write_new_file(temporary, bytes, &why) != 0) {
        report(file, temporary + ": " + why);
        return -1;
    }
    if (rename_file(temporary, path, &why) != 0) {
        remove_file(temporary);
        report(file, path + ": " + why);
        return -1;
    }
    return 0;
}

} // namespace

int write_all(const cpm_disk& disk, const disk_options& o, int convert) {
    const std::string top = o.folder;
    std::string why;
    if (make_folder(top, 1, &why) != 0)
        pm_error("%s: %s\n", o.folder, why.c_str());
    // A picture may claim a plane of gigabytes in a few kilobytes; one that
    // asks for more than this is refused as out of memory, and the others
    // are still written.
    max_plane_bytes = disk_max_plane_bytes;
    // The files to write, by user area.
    std::map<int, std::vector<const cpm_file*>> areas;
    for (const cpm_file& file : disk.files)
        if (!convert || taken_as_picture(disk, file))
            areas[file.user].push_back(&file);
    const std::string suffix = !convert ? "" : o.png ? ".png" : ".pbm";
    // The other areas' folders stand among area 0's files: no file of area
    // 0 may take their names.
    std::vector<std::string> area_folders;
    for (const auto& area : areas)
        if (area.first != 0)
            area_folders.push_back(std::to_string(area.first));
    int failures = 0;
    for (const auto& [user, files] : areas) {
        std::vector<std::string> names;
        for (const cpm_file* f : files)
            names.push_back(f->name);
        const std::vector<std::string> out_names =
            output_names(names, suffix, user == 0 ? area_folders : std::vector<std::string>{});
        const std::string folder = user == 0 ? top : top + "/" + std::to_string(user);
        // An area's folder is tessly-disk's own: one that is there already
        // as a link is refused rather than followed out of `top`.
        const int have_folder = user == 0 || make_folder(folder, 0, &why) == 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::vector<unsigned char> bytes;
            if (!have_folder) {
                report(*files[i], folder + ": " + why);
                ++failures;
            } else if (output_bytes(disk, *files[i], o, convert, &bytes) != 0 ||
                       write_one(*files[i], folder, out_names[i], bytes) != 0) {
                ++failures;
            }
        }
    }
    return failures;
}
