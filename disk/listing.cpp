// The listing's lines.
#include "listing.h"

#include <cstdio>
#include <vector>

#include "mda_format.h"
#include "names.h"

bool is_picture(const unsigned char* head, std::size_t n) {
    return n >= mda_magic_size && mda_has_magic(head);
}

bool taken_as_picture(const cpm_disk& disk, const cpm_file& file) {
    std::vector<unsigned char> head;
    std::string why;
    if (cpm_read_file(disk, file, mda_magic_size, &head, &why) == 0)
        return is_picture(head.data(), head.size());
    const std::size_t dot = file.name.rfind('.');
    const std::string type = dot == std::string::npos ? "" : cpm_folded(file.name.substr(dot + 1));
    return type == "mda" || type == "mdp";
}

std::string describe_picture(const unsigned char* head, std::size_t n) {
    if (!is_picture(head, n))
        return "";
    char s[120];
    if (n < mda_body_offset) {
        std::snprintf(s, sizeof s, "picture cut short: %zu of its %zu header bytes", n, mda_body_offset);
        return s;
    }
    const int rows = mda_get_dimension(head + mda_rows_offset);
    const int bytes_per_row = mda_get_dimension(head + mda_bytes_per_row_offset);
    if (rows < 0 || bytes_per_row < 1)
        std::snprintf(s, sizeof s, "picture of invalid dimensions (%d rows of %d bytes)", rows, bytes_per_row);
    else
        std::snprintf(s, sizeof s, "picture %ld x %d pixels, %s", 8L * bytes_per_row, rows,
                      mda_is_byte_runs(head[mda_revision_offset]) ? "byte runs" : "row packets");
    return s;
}

std::string listing_line(const cpm_disk& disk, const cpm_file& file) {
    char s[64];
    std::snprintf(s, sizeof s, "%-15s %7zu", cpm_shown_name(file).c_str(), file.size);
    std::string line = s;
    std::vector<unsigned char> head;
    std::string ignored;
    // A head that a damaged file cuts short says no more than "picture".
    const int whole = cpm_read_file(disk, file, listing_head_bytes, &head, &ignored) == 0;
    std::string note = whole ? describe_picture(head.data(), head.size())
                             : is_picture(head.data(), head.size()) ? "picture" : "";
    if (!file.problem.empty())
        note += (note.empty() ? "" : "; ") + std::string("damaged: ") + file.problem;
    if (!note.empty())
        line += "  " + note;
    return line;
}
