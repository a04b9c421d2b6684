// A disc image's files, listed and read.
#include "disc.h"

#include <mutex>

#include "cpm.h"
#include "listing.h"
#include "names.h"
#include "runs.h"

namespace {

constexpr std::size_t entry_size = 32;
// The attribute bits: the high bits of the type's three letters.
constexpr std::size_t read_only_byte = 9, system_byte = 10, archived_byte = 11;

// Whether any of the file's entries has the attribute in byte `at`.
int attribute(const std::vector<unsigned char>& directory, const cpm_file& file, std::size_t at) {
    for (const std::size_t entry : file.entries)
        if (entry_size * entry + at < directory.size() && (directory[entry_size * entry + at] & 0x80) != 0)
            return 1;
    return 0;
}

// The words of a listing line after the name (`name_length` characters),
// the spaces and the size's digits: empty when it has none.
std::string listing_words(const std::string& line, std::size_t name_length) {
    std::size_t at = line.find_first_not_of(' ', name_length);
    at = at == std::string::npos ? at : line.find_first_not_of("0123456789", at);
    at = at == std::string::npos ? at : line.find_first_not_of(' ', at);
    return at == std::string::npos ? "" : line.substr(at);
}

int list_files(const unsigned char* image, std::size_t size, std::uint64_t max_pixels,
               std::vector<disc_listed_file>* files, std::string* message) {
    cpm_disk disk;
    if (cpm_open(image, size, &disk, message) != 0)
        return -1;
    // The directory whole, for the attributes: cpm_open has read it.
    std::vector<unsigned char> directory(disk.geometry.directory_entries * entry_size);
    if (cpm_read_area(disk, 0, directory.size(), directory.data(), message) != 0)
        return -1;
    for (const cpm_file& f : disk.files) {
        disc_listed_file l;
        l.user = f.user;
        l.name = f.name;
        l.size = f.size;
        l.read_only = attribute(directory, f, read_only_byte);
        l.system = attribute(directory, f, system_byte);
        l.archived = attribute(directory, f, archived_byte);
        l.picture = taken_as_picture(disk, f);
        l.description = listing_words(listing_line(disk, f, max_pixels, &l.damage), cpm_shown_name(f).size());
        files->push_back(l);
    }
    return 0;
}

int read_file(const unsigned char* image, std::size_t size, const std::string& name,
              std::vector<unsigned char>* bytes, std::string* message) {
    cpm_disk disk;
    if (cpm_open(image, size, &disk, message) != 0)
        return -1;
    std::string why;
    const cpm_file* file = cpm_find_file(disk, name, &why);
    if (file == nullptr) {
        *message = name + ": " + why;
        return -1;
    }
    if (cpm_read_file(disk, *file, file->size, bytes, &why) != 0) {
        *message = cpm_shown_name(*file) + ": " + why;
        return -1;
    }
    return 0;
}

// Runs `entry` under the conversion lock; memory that runs out is a
// refusal.
template <typename Entry>
int guarded(Entry entry, std::string* message) {
    const std::lock_guard<std::mutex> hold(conversion_lock);
    try {
        return entry();
    } catch (...) {
        *message = "Not enough memory to read the disc.";
        return -1;
    }
}

} // namespace

int disc_list(const unsigned char* image, std::size_t size, std::uint64_t max_pixels,
              std::vector<disc_listed_file>* files, std::string* message) {
    return guarded([&] { return list_files(image, size, max_pixels, files, message); }, message);
}

int disc_read(const unsigned char* image, std::size_t size, const std::string& name,
              std::vector<unsigned char>* bytes, std::string* message) {
    return guarded([&] { return read_file(image, size, name, bytes, message); }, message);
}
