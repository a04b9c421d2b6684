// Fuzz target: the disc writer, a sequence of writes and removals on a
// disc image.
//
// The input is a count of operations (byte 0, at most 8), four bytes for
// each, then the image. An operation's bytes:
//   0  bits 0-1: 0 or 1 write, 2 write replacing, 3 remove; bits 2-3 the
//      user area
//   1  the name, one of a few (two differ only in case)
//   2, 3  the size of a file written: bits 0-6 of byte 2 and byte 3 a
//      number, times 64 when bit 7 of byte 2 is set; for a removal, bit 0
//      of byte 2 removes a read-only file too
// The files on the disc are the model: those the reader reads whole, with
// their bytes, and those it cannot read, with their problem. After every
// change the disc read back must hold exactly the model's files, the
// writer must find it undamaged with the room it reported, and no byte of
// the image outside the data area's sectors may have changed. A refusal
// must say why and give no image. Besides the sanitizers' checks, a
// failure aborts.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cpm.h"
#include "disc_edit.h"
#include "fuzz_target.h"
#include "names.h"

namespace {

using bytes = std::vector<unsigned char>;

// A file of the model: its bytes, or the problem that keeps it from being
// read.
struct model_file {
    bytes data;
    std::string problem;
    bool operator==(const model_file& o) const { return data == o.data && problem == o.problem; }
};
using model = std::map<std::string, model_file>; // by "U:NAME.TYP"

const char* const names[] = {"PIC.MDA", "pic.mda", "NOTES.TXT", "A", "LONGNAME.DAT", "X.Y"};
constexpr int name_count = sizeof names / sizeof names[0];

void check(bool ok) {
    if (!ok)
        std::abort();
}

// The disc's files as the reader gives them.
model files_of(const cpm_disk& disk) {
    model m;
    for (const cpm_file& f : disk.files) {
        model_file mf;
        std::string why;
        if (cpm_read_file(disk, f, f.size, &mf.data, &why) != 0) {
            mf.data.clear();
            mf.problem = why;
        }
        m[cpm_shown_name(f)] = mf;
    }
    return m;
}

// Whether the images differ only in the data area's sectors of `before`
// that may be written (a sector marked unreadable never is).
bool only_data_area_changed(const bytes& before, const cpm_disk& disk, const bytes& after) {
    if (before.size() != after.size())
        return false;
    std::vector<char> mask(before.size(), 0);
    const cpm_geometry& g = disk.geometry;
    std::string why;
    for (std::size_t offset = 0; offset < g.blocks * g.block_size; offset += g.sector_size)
        if (const unsigned char* s = cpm_data_sector(disk, offset, &why, 1))
            for (std::size_t i = 0; i < g.sector_size; ++i)
                mask[static_cast<std::size_t>(s - disk.image.data) + i] = 1;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (!mask[i] && before[i] != after[i])
            return false;
    return true;
}

bytes content(std::size_t size, unsigned seed) {
    bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>((i * 31 + seed * 7 + (i >> 9)) & 0xFF);
    return b;
}

} // namespace

int fuzz_outcome(const std::uint8_t* data, std::size_t size, char* message, std::size_t message_size) {
    if (size == 0) {
        std::snprintf(message, message_size, "no operations");
        return -1;
    }
    const std::size_t operations = data[0] % 9;
    if (size < 1 + 4 * operations) {
        std::snprintf(message, message_size, "operations cut short");
        return -1;
    }
    bytes image(data + 1 + 4 * operations, data + size);
    cpm_disk disk;
    std::string why;
    if (cpm_open(image.data(), image.size(), &disk, &why) != 0) {
        std::snprintf(message, message_size, "%s", why.c_str());
        return -1;
    }
    model expected = files_of(disk);
    disc_room room;
    const int writable = disc_room_of(image.data(), image.size(), &room, &why) == 0;
    const std::string refusal = why;
    const cpm_clock now = {2026, 12, 16, 12, 34};
    for (std::size_t k = 0; k < operations; ++k) {
        const unsigned char* op = data + 1 + 4 * k;
        const int kind = op[0] & 3;
        const int user = (op[0] >> 2) & 3;
        const std::string name = names[op[1] % name_count];
        disc_result r;
        const cpm_file* removed = nullptr;
        if (kind == 3) {
            const std::string wanted = std::to_string(user) + ":" + name;
            removed = cpm_find_cpm_name(disk, wanted, &why);
            disc_remove_files(image.data(), image.size(), {wanted}, op[2] & 1, &r);
            check(r.refusal != 0 || removed != nullptr);
            check(r.refusal != disc_read_only || (op[2] & 1) == 0);
        } else {
            const std::size_t n = static_cast<std::size_t>((op[2] & 0x7F) << 8 | op[3]) * (op[2] & 0x80 ? 64 : 1);
            const bytes file = content(n, static_cast<unsigned>(k));
            disc_put_files(image.data(), image.size(), {disc_file{user, name, file.data(), file.size()}}, kind == 2,
                           now, &r);
            if (r.refusal == 0) {
                // The file of the name in upper case is replaced; one
                // whose name has lower-case letters is another file.
                expected[std::to_string(user) + ":" + cpm_upper(name)] = model_file{file, ""};
            }
        }
        if (r.refusal != 0) {
            check(!r.message.empty() && r.image.empty());
            // A disc the writer does not write refuses every change alike.
            check(writable || r.message == refusal);
            continue;
        }
        check(writable && r.count == 1);
        if (removed != nullptr)
            expected.erase(cpm_shown_name(*removed));
        check(only_data_area_changed(image, disk, r.image));
        image.swap(r.image);
        check(cpm_open(image.data(), image.size(), &disk, &why) == 0);
        check(files_of(disk) == expected);
        check(disc_room_of(image.data(), image.size(), &room, &why) == 0);
        check(room.free_bytes == r.room.free_bytes && room.free_entries == r.room.free_entries);
    }
    if (!writable) {
        std::snprintf(message, message_size, "%s", refusal.c_str());
        return -1;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char message[256];
    fuzz_outcome(data, size, message, sizeof message);
    return 0;
}
