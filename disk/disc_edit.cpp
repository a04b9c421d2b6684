// Changing a disc: opening it for writing, with every check that keeps a
// damaged one as it is; files put on it and removed; the room left.
#include "disc_edit.h"

#include <algorithm>
#include <cstring>

#include "cpm_write.h"
#include "disc_names.h"
#include "maplib.h"
#include "names.h"

namespace {

constexpr unsigned char end_of_file = 0x1A; // fills a file's last block after its bytes

int refuse(disc_result* result, const std::string& message, int why = disc_refused) {
    result->image.clear();
    result->message = message;
    result->refusal = why;
    return -1;
}

// A sector that the checks made before any byte was changed found
// writable, failing to be written: the image is changed in part, so
// nothing of it may be kept. Not assert(), which a release build drops:
// pm_error ends the program (status 1) before the image is saved, or,
// inside pm_run_caught, the caller's run.
[[noreturn]] void unwritable_after_the_checks(const std::string& why) {
    pm_error("internal error: a sector found writable could not be written (%s); the image is not saved\n",
             why.c_str());
}

std::string damaged(const std::string& what) {
    return "not written: the file system is damaged (" + what + ")";
}

// Opens the disc in the `size` bytes at `data` for writing: its directory
// and its allocation map. -1 with the reason when it cannot be read or must
// not be written. A change sets e->image to the same bytes, writable, and
// writes nothing until every check is passed; after that, every sector it
// writes is one that can be.
int open_edit(const unsigned char* data, std::size_t size, cpm_edit* e, std::string* message) {
    if (cpm_open(data, size, &e->disk, message) != 0)
        return -1;
    const cpm_geometry& g = e->disk.geometry;
    // Without a disc specification the reader takes the 180K format; an
    // image of two sides is some other disc, whose blocks lie elsewhere.
    if (g.first_sector_id == 1 && std::strcmp(g.source, cpm_default_geometry().source) == 0 &&
        e->disk.image.sides != 1) {
        *message = "not written: the disc has two sides and no disc specification, so its format is not known";
        return -1;
    }
    e->directory.resize(g.directory_entries * cpm_entry_size);
    if (cpm_read_area(e->disk, 0, e->directory.size(), e->directory.data(), message) != 0)
        return -1;
    std::string why;
    if (cpm_check_writable(e->disk, 0, e->directory.size(), &why) != 0) {
        *message = "not written: the directory cannot be written (" + why + ")";
        return -1;
    }
    // The reader's account of the directory alone, before any sector of a
    // file is read: a problem there is a contradiction in the directory.
    std::vector<cpm_file> checked;
    cpm_read_directory(g, e->directory.data(), g.directory_entries, &checked);
    for (const cpm_file& f : checked)
        if (!f.problem.empty()) {
            *message = damaged(cpm_shown_name(f) + ": " + f.problem);
            return -1;
        }
    if (cpm_find_stamps(e, &why) != 0 || cpm_map_blocks(e, &why) != 0) {
        *message = damaged(why);
        return -1;
    }
    return 0;
}

disc_room room_of(const cpm_edit& e) {
    disc_room room;
    room.block_size = e.disk.geometry.block_size;
    room.free_bytes = cpm_free_blocks(e) * room.block_size;
    room.free_entries = cpm_free_entries(e);
    return room;
}

// Writes the directory back into its sectors, which open_edit checked.
int finish(cpm_edit* e, int count, disc_result* result) {
    std::string why;
    if (cpm_write_area(e, 0, e->directory.data(), e->directory.size(), &why) != 0)
        unwritable_after_the_checks(why);
    result->room = room_of(*e);
    result->count = count;
    result->message.clear();
    result->refusal = 0;
    return 0;
}

std::string kilobytes(std::size_t bytes) {
    return std::to_string(bytes / 1024) + "K";
}

// The files already on the disc under `name` (in upper case) in `user`'s
// area, matched as CP/M matches names.
std::vector<const cpm_file*> same_name(const cpm_edit& e, int user, const std::string& name) {
    std::vector<const cpm_file*> found;
    const std::string field = cpm_name_field(name);
    for (const cpm_file& f : e.disk.files)
        if (f.user == user && f.field == field)
            found.push_back(&f);
    return found;
}

// Writes the file's bytes into its blocks, the last one filled out: free
// blocks, which cpm_map_blocks found writable.
void write_blocks(cpm_edit* e, const disc_file& file, const std::vector<unsigned>& blocks) {
    const std::size_t block_size = e->disk.geometry.block_size;
    std::vector<unsigned char> last(block_size, end_of_file);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t from = i * block_size;
        const std::size_t n = std::min(block_size, file.size - from);
        const unsigned char* bytes = file.data + from;
        if (n < block_size) {
            std::copy(bytes, bytes + n, last.begin());
            bytes = last.data();
        }
        std::string why;
        if (cpm_write_area(e, static_cast<std::size_t>(blocks[i]) * block_size, bytes, block_size, &why) != 0)
            unwritable_after_the_checks(why);
    }
}

} // namespace

int disc_room_of(const unsigned char* data, std::size_t size, disc_room* room, std::string* message) {
    cpm_edit e;
    if (open_edit(data, size, &e, message) != 0)
        return -1;
    *room = room_of(e);
    return 0;
}

// The changes made in a copy, given in result->image.
int disc_put_files(const unsigned char* data, std::size_t size, const std::vector<disc_file>& files, int replace,
                   const cpm_clock& now, disc_result* result) {
    std::vector<unsigned char> image(data, data + size);
    if (disc_put_files_in_place(image.data(), size, files, replace, now, result) != 0)
        return -1;
    result->image.swap(image);
    return 0;
}

int disc_remove_files(const unsigned char* data, std::size_t size, const std::vector<std::string>& names, int force,
                      disc_result* result) {
    std::vector<unsigned char> image(data, data + size);
    if (disc_remove_files_in_place(image.data(), size, names, force, result) != 0)
        return -1;
    result->image.swap(image);
    return 0;
}

int disc_put_files_in_place(unsigned char* data, std::size_t size, const std::vector<disc_file>& files, int replace,
                            const cpm_clock& now, disc_result* result) {
    *result = disc_result{};
    cpm_edit e;
    std::string why;
    if (open_edit(data, size, &e, &why) != 0)
        return refuse(result, why);
    e.image = data;
    const cpm_geometry& g = e.disk.geometry;
    std::vector<disc_file> wanted = files;
    std::vector<const cpm_file*> replaced;
    std::size_t blocks = 0, entries = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        disc_file& f = wanted[i];
        f.name = cpm_upper(f.name);
        if (!f.name.empty() && f.name.back() == '.')
            f.name.pop_back(); // "NAME." has a blank type
        const std::string shown = disc_shown_name(f.user, f.name);
        const std::string problem = cpm_name_problem(f.name);
        if (f.user < 0 || f.user > cpm_max_user)
            return refuse(result, "user area " + std::to_string(f.user) + "; the areas are 0 to 15");
        if (!problem.empty())
            return refuse(result, shown + ": not a name CP/M takes (" + problem + ")");
        for (std::size_t k = 0; k < i; ++k)
            if (wanted[k].user == f.user && wanted[k].name == f.name)
                return refuse(result, shown + " is named twice");
        for (const cpm_file* old : same_name(e, f.user, f.name)) {
            const std::string on_disc = disc_shown_name(old->user, old->name);
            if (cpm_read_only(e, *old))
                return refuse(result, on_disc + " is read-only on the disc; it is not replaced", disc_protected);
            if (!cpm_password_entries(e, *old).empty())
                return refuse(result, on_disc + " is protected by a password; it is not replaced", disc_protected);
            if (!replace)
                return refuse(result, on_disc + " is on the disc already", disc_name_taken);
            replaced.push_back(old);
        }
        blocks += cpm_blocks_needed(g, f.size);
        entries += cpm_entries_needed(g, f.size);
    }
    for (const cpm_file* old : replaced) {
        cpm_release_blocks(&e, *old);
        cpm_remove_entries(&e, *old);
    }
    const disc_room room = room_of(e);
    const std::string who =
        wanted.size() == 1 ? disc_shown_name(wanted[0].user, wanted[0].name) + " needs"
                           : "the " + std::to_string(wanted.size()) + " files need";
    if (blocks > cpm_free_blocks(e))
        return refuse(result,
                      who + " " + kilobytes(blocks * g.block_size) + ", " + kilobytes(room.free_bytes) + " free");
    if (entries > room.free_entries)
        return refuse(result, who + " " + std::to_string(entries) +
                                  (entries == 1 ? " directory entry, " : " directory entries, ") +
                                  std::to_string(room.free_entries) + " free");
    for (const disc_file& f : wanted) {
        const std::vector<unsigned> taken = cpm_take_blocks(&e, cpm_blocks_needed(g, f.size));
        write_blocks(&e, f, taken);
        cpm_add_entries(&e, f.user, f.name, f.size, taken, now);
    }
    return finish(&e, static_cast<int>(wanted.size()), result);
}

int disc_remove_files_in_place(unsigned char* data, std::size_t size, const std::vector<std::string>& names,
                               int force, disc_result* result) {
    *result = disc_result{};
    cpm_edit e;
    std::string why;
    if (open_edit(data, size, &e, &why) != 0)
        return refuse(result, why);
    e.image = data;
    std::vector<const cpm_file*> gone;
    for (const std::string& name : names) {
        const cpm_file* f = cpm_find_cpm_name(e.disk, name, &why);
        if (f == nullptr)
            return refuse(result, name + ": " + why);
        // As CP/M Plus's ERA: a read-only file stays.
        if (!force && cpm_read_only(e, *f))
            return refuse(result, disc_shown_name(f->user, f->name) + " is read-only; not removed", disc_read_only);
        // A file named twice is removed once.
        if (std::find(gone.begin(), gone.end(), f) == gone.end())
            gone.push_back(f);
    }
    for (const cpm_file* f : gone) {
        cpm_release_blocks(&e, *f);
        cpm_remove_entries(&e, *f);
    }
    return finish(&e, static_cast<int>(gone.size()), result);
}

std::string disc_room_words(const disc_room& room) {
    return kilobytes(room.free_bytes) + " and " + std::to_string(room.free_entries) +
           (room.free_entries == 1 ? " directory entry free" : " directory entries free");
}

std::string disc_needs_words(const std::string& shown, std::size_t size, const disc_room& room) {
    const std::size_t blocks = room.block_size == 0 ? 0 : size / room.block_size + (size % room.block_size != 0);
    return shown + " needs " + kilobytes(blocks * room.block_size) + ", " + kilobytes(room.free_bytes) + " free";
}
