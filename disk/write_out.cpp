// Writing every file of a disc into a folder.
#include "write_out.h"

#include <cstdint>
#include <cstdio>

#include "files.h"
#include "listing.h"
#include "maplib.h"
#include "mda_format.h"
#include "host_names.h"
#include "signals.h"
#include "tessly.h"
#include "tessly_png.h"

namespace {

void report(const cpm_file& file, const std::string& reason) {
    pm_message("%s: %s\n", cpm_shown_name(file).c_str(), reason.c_str());
}

// The size of the PBM that the picture in `file` converts to, when its
// header tells it, it is more than `left`, and the conversion would give
// it: not for a PNG (known only once compressed), a picture past the
// pixel limit or one whose data a conversion cannot read, which the
// conversion refuses in its own words. 0 otherwise.
std::uint64_t pbm_bytes_past(const std::vector<unsigned char>& file, const disk_options& o, std::uint64_t left) {
    if (o.png || file.size() < mda_body_offset || !is_picture(file.data(), file.size()))
        return 0;
    const int rows = mda_get_dimension(file.data() + mda_rows_offset);
    const int bytes_per_row = mda_get_dimension(file.data() + mda_bytes_per_row_offset);
    if (rows < 0 || bytes_per_row < 1)
        return 0;
    const std::uint64_t cols = 8 * static_cast<std::uint64_t>(bytes_per_row);
    const std::uint64_t height = static_cast<std::uint64_t>(rows) * (o.flags.double_height ? 2 : 1);
    const std::uint64_t size = pbm_bytes(cols, height, o.flags.ascii_output);
    if (size <= left || (o.max_pixels != 0 && cols * height > o.max_pixels))
        return 0;
    pm_bytes_result checked;
    return check_mda_bytes(file.data(), file.size(), &checked) == 0 ? size : 0;
}

// Whether the picture in `file` has more pixels than the conversion takes.
bool past_pixel_limit(const std::vector<unsigned char>& file, const disk_options& o) {
    if (o.max_pixels == 0 || file.size() < mda_body_offset || !is_picture(file.data(), file.size()))
        return false;
    const int rows = mda_get_dimension(file.data() + mda_rows_offset);
    const int bytes_per_row = mda_get_dimension(file.data() + mda_bytes_per_row_offset);
    if (rows < 0 || bytes_per_row < 1)
        return false;
    const std::uint64_t cols = 8 * static_cast<std::uint64_t>(bytes_per_row);
    const std::uint64_t height = static_cast<std::uint64_t>(rows) * (o.flags.double_height ? 2 : 1);
    return cols * height > o.max_pixels;
}

// The bytes to write for the file: its own, or converted. Returns 0; -1
// after reporting why not (-2 for a picture past the pixel limit); or 1
// with the PBM's size in *too_large when that is known to be more than
// `left`, before any of it is made: a refusal by the budget costs no more
// than reading the file.
int output_bytes(const cpm_disk& disk, const cpm_file& file, const disk_options& o, int convert, std::uint64_t left,
                 std::vector<unsigned char>* out, std::uint64_t* too_large) {
    std::string why;
    if (cpm_read_file(disk, file, SIZE_MAX, out, &why) != 0) {
        report(file, why);
        return -1;
    }
    if (!convert)
        return 0;
    if (left < UINT64_MAX) {
        *too_large = pbm_bytes_past(*out, o, left);
        if (*too_large != 0)
            return 1;
    }
    pm_bytes_result result;
    const int status = o.png ? convert_mda_png_bytes(out->data(), out->size(), o.flags, o.max_pixels, &result)
                             : convert_mda_bytes(out->data(), out->size(), o.flags, o.max_pixels, &result);
    if (status != 0) {
        report(file, pm_message_line(result.message));
        return past_pixel_limit(*out, o) ? -2 : -1;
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
    if (write_new_file(temporary, bytes, &why, &temporary_in_progress) != 0) {
        report(file, temporary + ": " + why);
        return -1;
    }
    const int status = rename_file(temporary, path, &why);
    if (status != 0)
        remove_file(temporary);
    disc_clear_temporary(&temporary_in_progress);
    if (status != 0) {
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
    // The files to write, and their names.
    std::vector<int> written(disk.files.size());
    for (std::size_t i = 0; i < disk.files.size(); ++i)
        written[i] = !convert || taken_as_picture(disk, disk.files[i]);
    const std::vector<std::string> names = disc_output_names(disk, written, !convert ? "" : o.png ? ".png" : ".pbm");
    write_counts counts;
    for (int w : written)
        counts.not_pictures += !w;
    // The output budget, with -c: the bytes left, and whether a picture has
    // not fitted in them.
    const std::uint64_t budget = convert && o.max_output != 0 ? o.max_output : UINT64_MAX;
    std::uint64_t left = budget;
    int budget_spent = 0;
    // Area by area, so that an area's folder is made once; the areas and
    // the files in each in listing order.
    for (int user = 0; user <= 15; ++user) {
        const std::string folder = user == 0 ? top : top + "/" + std::to_string(user);
        int have_folder = -1; // not yet tried
        for (std::size_t i = 0; i < disk.files.size(); ++i) {
            const cpm_file& file = disk.files[i];
            if (!written[i] || file.user != user)
                continue;
            if (budget_spent) {
                report(file, "not converted: the output limit of " + std::to_string(budget) + " bytes was reached");
                ++counts.past_limits;
                continue;
            }
            std::vector<unsigned char> bytes;
            std::uint64_t size = 0;
            const int made = output_bytes(disk, file, o, convert, left, &bytes, &size);
            if (made < 0) {
                ++(made == -2 ? counts.past_limits : counts.damaged);
                continue;
            }
            if (made == 0)
                size = bytes.size();
            if (size > left) {
                report(file, "not written: its " + std::to_string(size) +
                                 " bytes would pass the output limit of " + std::to_string(budget) + " bytes (" +
                                 std::to_string(left) + " left; --max-output sets the limit)");
                budget_spent = 1;
                ++counts.past_limits;
                continue;
            }
            // An area's folder is tessly-disk's own, made for the first file
            // written into it: one that is there already as a link is
            // refused rather than followed out of top.
            if (have_folder < 0)
                have_folder = user == 0 || make_folder(folder, 0, &why) == 0;
            if (!have_folder) {
                report(file, folder + ": " + why);
                ++counts.not_written;
            } else if (write_one(file, folder, names[i], bytes) != 0) {
                ++counts.not_written;
            } else {
                left -= bytes.size();
                ++counts.written;
            }
        }
    }
    if (!o.quiet) {
        std::printf("%s\n", write_summary(counts, o.folder, convert).c_str());
        pm_flush_stdout();
    }
    return counts.damaged + counts.past_limits + counts.not_written;
}

std::string write_summary(const write_counts& counts, const char* folder, int convert) {
    const auto count = [](int n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    const std::string f = folder;
    std::string s = count(counts.written, convert ? "picture" : "file", convert ? "pictures" : "files") +
                    " written to " + f + (f.back() == '/' || f.back() == '\\' ? "" : "/");
    if (counts.not_pictures != 0)
        s += ", " + count(counts.not_pictures, "not a picture", "not pictures");
    if (counts.damaged != 0)
        s += ", " + std::to_string(counts.damaged) + " damaged";
    if (counts.past_limits != 0)
        s += ", " + std::to_string(counts.past_limits) + " past the limits";
    if (counts.not_written != 0)
        s += ", " + std::to_string(counts.not_written) + " not written";
    return s;
}
