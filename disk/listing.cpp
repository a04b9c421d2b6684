// The listing's lines.
#include "listing.h"

#include <cstdio>
#include <vector>

#include "mda_format.h"
#include "names.h"
#include "maplib.h"
#include "tessly.h"

// Describes one file for the listing and works out what, if anything, is wrong with it.
// listing_line drives the rest: it reads a short head, has describe_picture put it into words, and
// has check_picture read the whole picture unless the file already has a known problem. The note
// is passed along and added to, while the damage goes back to the caller separately.
bool is_picture(const unsigned char* head, std::size_t n) {
    return n >= mda_magic_size && mda_has_magic(head);
}

bool taken_as_picture(const cpm_disk& disk, const cpm_file& file) {
    std::vector<unsigned char> head;
    std::string why;
    if (cpm_read_file(disk, file, mda_magic_size, &head, &why) == 0)
        return is_picture(head.data(), head.size());
    // Reached only when the first bytes could not be read. FOO.MDA gives the type mda; a name
    // without a dot gives an empty type, which matches neither.
    const std::size_t dot = file.name.rfind('.');
    const std::string type = dot == std::string::npos ? "" : cpm_folded(file.name.substr(dot + 1));
    return type == "mda" || type == "mdp";
}

std::string describe_picture(const unsigned char* head, std::size_t n) {
    if (!is_picture(head, n))
        return "";
    char s[120];
    // Must come before the dimensions are fetched, as their bytes may lie past the end of a short
    // head.
    if (n < mda_body_offset) {
        std::snprintf(s, sizeof s, "picture cut short: %zu of its %zu header bytes", n, mda_body_offset);
        return s;
    }
    const int rows = mda_get_dimension(head + mda_rows_offset);
    const int bytes_per_row = mda_get_dimension(head + mda_bytes_per_row_offset);
    // No rows at all is accepted, but a row needs at least one byte. With 90 bytes per row and 256
    // rows the text says 720 x 256.
    if (rows < 0 || bytes_per_row < 1)
        std::snprintf(s, sizeof s, "picture of invalid dimensions (%d rows of %d bytes)", rows, bytes_per_row);
    else
        std::snprintf(s, sizeof s, "picture %ld x %d pixels, %s", 8L * bytes_per_row, rows,
                      mda_is_byte_runs(head[mda_revision_offset]) ? "byte runs" : "row packets");
    return s;
}

namespace {

// What the listing adds to the description of a picture whose bytes all
// read, from the header in `head` and the whole file: the pixel limit, and
// the check of its data. Returns what no conversion of it gets past, or
// empty.
std::string check_picture(const cpm_disk& disk, const cpm_file& file, const std::vector<unsigned char>& head,
                          std::uint64_t max_pixels, std::string* note) {
    if (head.size() < mda_body_offset)
        return *note; // its header cut short
    const int rows = mda_get_dimension(head.data() + mda_rows_offset);
    const int bytes_per_row = mda_get_dimension(head.data() + mda_bytes_per_row_offset);
    // The note already says that the dimensions are invalid, so it serves as the damage too.
    if (rows < 0 || bytes_per_row < 1)
        return *note;
    // Widened before multiplying, so that the product is not worked out in int: 8 x 90 x 256 is
    // 184320.
    const std::uint64_t pixels = 8 * static_cast<std::uint64_t>(bytes_per_row) * static_cast<std::uint64_t>(rows);
    if (max_pixels != 0 && pixels > max_pixels)
        *note += "; past the pixel limit (" + std::to_string(max_pixels) + ")";
    std::vector<unsigned char> bytes;
    std::string ignored;
    pm_bytes_result result;
    if (cpm_read_file(disk, file, file.size, &bytes, &ignored) != 0 ||
        check_mda_bytes(bytes.data(), bytes.size(), &result) == 0)
        return "";
    const std::string message = pm_message_line(result.message);
    *note += "; damaged: " + message;
    return message;
}

} // namespace

std::string listing_line(const cpm_disk& disk, const cpm_file& file, std::uint64_t max_pixels,
                         std::string* damage) {
    // Neither branch below sets this for a sound file that is no picture, so an old value must not
    // stay.
    damage->clear();
    char s[64];
    std::snprintf(s, sizeof s, "%-15s %7zu", cpm_shown_name(file).c_str(), file.size);
    std::string line = s;
    std::vector<unsigned char> head;
    std::string ignored;
    // A head that a damaged file cuts short says no more than "picture".
    const int whole = cpm_read_file(disk, file, listing_head_bytes, &head, &ignored) == 0;
    std::string note = whole ? describe_picture(head.data(), head.size())
                             : is_picture(head.data(), head.size()) ? "picture" : "";
    // A known problem takes the place of the whole check, so a line never says "damaged" twice.
    if (!file.problem.empty()) {
        note += (note.empty() ? "" : "; ") + std::string("damaged: ") + file.problem;
        *damage = file.problem;
    } else if (is_picture(head.data(), head.size())) {
        *damage = check_picture(disk, file, head, max_pixels, &note);
    }
    if (!note.empty())
        line += "  " + note;
    return line;
}
