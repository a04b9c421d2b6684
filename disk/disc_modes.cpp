// tessly-disk -n, -w and -r: the files to put on a disc read first, then
// the image changed through disc_store.h, under its lock, in memory, and
// put back whole and durably, so that a refusal, a failure or a signal
// leaves the old image file as it was.
#include "disc_modes.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "disc_edit.h"
#include "disc_names.h"
#include "disc_store.h"
#include "files.h"
#include "image.h"
#include "image_file.h"
#include "maplib.h"
#include "signals.h"

namespace {

void report(const disk_options& o, const std::string& done, const disc_room& room) {
    if (o.quiet)
        return;
    std::printf("%s: %s; %s\n", o.image, done.c_str(), disc_room_words(room).c_str());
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

// Says, on standard error, why the change waits.
void say_waiting(const std::string& words, void* image) {
    pm_message("%s: %s\n", static_cast<const char*>(image), words.c_str());
}

disc_store_options store_options(const disk_options& o) {
    disc_store_options s;
    s.waiting = say_waiting;
    s.waiting_context = const_cast<char*>(o.image);
    s.note = &temporary_in_progress;
    return s;
}

int new_disc(const disk_options& o) {
    disc_result result;
    if (disc_store_new(o.image, o.format == 720 ? disc_pcw720 : disc_pcw180, store_options(o), &result) != 0)
        pm_error("%s: %s%s\n", o.image, result.message.c_str(),
                 result.refusal == disc_name_taken ? "; -n makes a new image and replaces none" : "");
    report(o, "a new " + std::to_string(o.format) + "K disc", result.room);
    return 0;
}

// A file to put on the disc that is too large for any disc: its size when
// known, else 0 (more than the limit).
struct too_large {
    std::string shown;
    std::size_t known;
};

struct put_request {
    const std::vector<disc_file>* files;
    const std::vector<too_large>* too_large_files;
    int replace;
    cpm_clock now;
};

// The change -w makes, under the image's lock: the files put on the disc,
// or the first too large for it refused with the room the disc has.
int put_change(unsigned char* data, std::size_t size, void* context, disc_result* result) {
    const put_request* r = static_cast<const put_request*>(context);
    if (r->too_large_files->empty())
        return disc_put_files_in_place(data, size, *r->files, r->replace, r->now, result);
    const too_large& t = r->too_large_files->front();
    result->refusal = disc_refused;
    disc_room left;
    if (disc_room_of(data, size, &left, &result->message) != 0)
        return -1;
    result->message = t.known != 0 ? disc_needs_words(t.shown, t.known, left)
                                   : t.shown + " needs more than " + std::to_string(disk_max_image_bytes / 1024) +
                                         "K, " + std::to_string(left.free_bytes / 1024) + "K free";
    return -1;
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
    // The files, then the image, in one block, whose memory comes in one
    // piece as it is filled (on Linux a huge page for a 720K disc and its
    // files) rather than a page fault for every 4 KiB of each. No file
    // larger than the largest image fits on a disc, nor all the files
    // together: room for the largest image, that much again, and a byte
    // more for each, holds the image and every file that can fit (those
    // that do not are read on their own). The files are read before the
    // image is locked, which holds other writers up no longer than the
    // change itself.
    file_room room = make_file_room(2 * (disk_max_image_bytes + 1) + targets.size());
    std::vector<file_bytes> contents;
    std::vector<disc_file> files;
    std::vector<too_large> too_large_files;
    for (const disc_target& t : targets) {
        const file_bytes content = read_whole_file(t.path.c_str(), disk_max_image_bytes, &room);
        if (content.too_large)
            too_large_files.push_back(too_large{disc_shown_name(t.user, t.name), content.known});
        contents.push_back(content);
        disc_file f;
        f.user = t.user;
        f.name = t.name;
        f.data = content.block;
        f.size = content.size;
        files.push_back(f);
    }
    const put_request request{&files, &too_large_files, o.replace, local_time()};
    disc_store_options options = store_options(o);
    options.room = room.block;
    options.room_used = room.used;
    options.room_size = room.size;
    disc_result result;
    if (disc_store_change(o.image, put_change, const_cast<put_request*>(&request), options, &result) != 0)
        pm_error("%s: %s%s\n", o.image, result.message.c_str(),
                 result.refusal == disc_name_taken ? "; -f replaces it" : "");
    for (const file_bytes& content : contents)
        free_file_bytes(content);
    free_file_room(room);
    report(o, files_done(result.count, "written"), result.room);
    return 0;
}

int remove_files(const disk_options& o) {
    const std::vector<std::string> names(o.operands.begin(), o.operands.end());
    disc_result result;
    if (disc_store_remove(o.image, names, o.replace, store_options(o), &result) != 0)
        pm_error("%s: %s%s\n", o.image, result.message.c_str(),
                 result.refusal == disc_read_only ? "; -f removes it" : "");
    report(o, files_done(result.count, "removed"), result.room);
    return 0;
}

} // namespace

int change_disc(int request, const disk_options& o) {
    return request == disk_new ? new_disc(o) : request == disk_write ? put_files(o) : remove_files(o);
}
