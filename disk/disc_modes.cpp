// tessly-disk -n, -w and -r: the image read whole, changed in memory by
// the disc writer (in place: the old bytes are not needed again), and
// written back whole under a temporary name, so that a refusal, a failure
// or a signal leaves the old image file as it was.
#include "disc_modes.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "disc_edit.h"
#include "disc_names.h"
#include "files.h"
#include "image.h"
#include "image_file.h"
#include "maplib.h"

namespace {

void report(const char* image, const std::string& done, const disc_room& room) {
    std::printf("%s: %s; %s\n", image, done.c_str(), disc_room_words(room).c_str());
    pm_flush_stdout();
}

std::string files_done(int count, const char* what) {
    return (count == 1 ? std::string("1 file ") : std::to_string(count) + " files ") + what;
}

// The host's local time, which new files are stamped with.
cpm_clock local_time() {
    const std::time_t now = std::time(nullptr);
    const std::tm* t = std::localtime(&now);
    cpm_clock c;
    if (t != nullptr) {
        c.year = t->tm_year + 1900;
        c.month = t->tm_mon + 1;
        c.day = t->tm_mday;
        c.hour = t->tm_hour;
        c.minute = t->tm_min;
    }
    return c;
}

// Writes the new image in place of the old, whole.
void save(const char* name, const file_bytes& image) {
    std::string why;
    if (replace_whole_file(name, image.block, image.size, &why) != 0)
        pm_error("%s: %s; the image is unchanged\n", name, why.c_str());
}

int new_disc(const disk_options& o) {
    std::vector<unsigned char> bytes;
    disc_new_image(o.format == 720 ? disc_pcw720 : disc_pcw180, &bytes);
    disc_room room;
    std::string why;
    disc_room_of(bytes.data(), bytes.size(), &room, &why);
    const int status = create_whole_file(o.image, bytes, &why);
    if (status > 0)
        pm_error("%s: a file of that name is there already; -n makes a new image and replaces none\n", o.image);
    if (status < 0)
        pm_error("%s: %s\n", o.image, why.c_str());
    report(o.image, "a new " + std::to_string(o.format) + "K disc", room);
    return 0;
}

int put_files(const disk_options& o) {
    // Every name is checked before anything is read.
    std::vector<disc_target> targets;
    int from_input = 0;
    for (const char* operand : o.operands) {
        disc_target t;
        std::string why;
        if (disc_target_of(operand, o.user, &t, &why) != 0)
            pm_error("%s: %s\n", operand, why.c_str());
        if (t.path == "-" && std::string(operand) == "-")
            pm_error("-: standard input has no name; name it on the disc as NAME.TYP=-\n");
        if (t.path == "-" && from_input++ != 0)
            pm_error("%s: standard input is named twice\n", operand);
        targets.push_back(t);
    }
    // The image and the files in one block, whose memory comes in one
    // piece as it is filled (on Linux a huge page for a 720K disc and its
    // files) rather than a page fault for every 4 KiB of each. No file
    // larger than the whole image fits on its disc, nor all the files
    // together: room for the largest image, that much again, and a byte
    // more for each, holds the image and every file that can fit (those
    // that do not are read on their own).
    file_room room = make_file_room(2 * (disk_max_image_bytes + 1) + targets.size());
    const file_bytes image = read_image(o.image, &room);
    std::vector<file_bytes> contents;
    std::vector<disc_file> files;
    for (const disc_target& t : targets) {
        const file_bytes content = read_whole_file(t.path.c_str(), image.size, &room);
        const std::string shown = disc_shown_name(t.user, t.name);
        if (content.too_large) {
            disc_room left;
            std::string why;
            if (disc_room_of(image.block, image.size, &left, &why) != 0)
                pm_error("%s: %s\n", o.image, why.c_str());
            if (content.known != 0)
                pm_error("%s: %s\n", o.image, disc_needs_words(shown, content.known, left).c_str());
            pm_error("%s: %s needs more than %sK, %sK free\n", o.image, shown.c_str(),
                     std::to_string(image.size / 1024).c_str(), std::to_string(left.free_bytes / 1024).c_str());
        }
        contents.push_back(content);
        disc_file f;
        f.user = t.user;
        f.name = t.name;
        f.data = content.block;
        f.size = content.size;
        files.push_back(f);
    }
    disc_result result;
    if (disc_put_files_in_place(image.block, image.size, files, o.replace, local_time(), &result) != 0)
        pm_error("%s: %s%s\n", o.image, result.message.c_str(),
                 result.refusal == disc_name_taken ? "; -f replaces it" : "");
    save(o.image, image);
    for (const file_bytes& content : contents)
        free_file_bytes(content);
    free_file_bytes(image);
    free_file_room(room);
    report(o.image, files_done(result.count, "written"), result.room);
    return 0;
}

int remove_files(const disk_options& o) {
    const file_bytes image = read_image(o.image);
    const std::vector<std::string> names(o.operands.begin(), o.operands.end());
    disc_result result;
    if (disc_remove_files_in_place(image.block, image.size, names, 0, &result) != 0)
        pm_error("%s: %s\n", o.image, result.message.c_str());
    save(o.image, image);
    pm_freebytes(image.block);
    report(o.image, files_done(result.count, "removed"), result.room);
    return 0;
}

} // namespace

int change_disc(int request, const disk_options& o) {
    return request == disk_new ? new_disc(o) : request == disk_write ? put_files(o) : remove_files(o);
}
