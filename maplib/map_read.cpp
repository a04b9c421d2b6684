// Any portable map's header and rows: PBM, PGM, PPM and PAM, raw and
// plain, every row handed on in the raw form.
#include <cstdint>
#include <cstring>

#include "map_read.h"
#include "maplib.h"

namespace {

// Zero means no limit, since pm_check_pixels skips its test then. One value serves the whole
// process, not one for each thread, and a change affects only headers read afterwards.
std::uint64_t max_map_pixels = 0;

const char* format_name(int format) {
    switch (format) {
    case pbm_plain_format:
    case pbm_raw_format: return "PBM";
    case pgm_plain_format:
    case pgm_raw_format: return "PGM";
    case ppm_plain_format:
    case ppm_raw_format: return "PPM";
    default: return "PAM";
    }
}

// PGM and PPM after the magic: width, height, maxval, and in the raw
// forms the one whitespace character after the maxval.
void read_pnm_header(std::FILE* f, pm_map_info* info) {
    const char* name = format_name(info->format);
    info->cols = pm_read_header_number(f, name, "width");
    info->rows = pm_read_header_number(f, name, "height");
    info->maxval = pm_read_header_number(f, name, "maxval");
    // The upper bound keeps each sample within two bytes, which the wide rows of pm_readmaprow
    // rely on.
    if (info->maxval < 1 || info->maxval > 65535)
        pm_error("Invalid %s header (the maxval must be 1 to 65535, not %d)\n", name, info->maxval);
    info->depth = info->format == pgm_plain_format || info->format == pgm_raw_format ? 1 : 3;
    // Exactly one byte is taken, because the next is already pixel data even if it looks like a
    // space or '#'. The end of the input passes here; a picture with pixels then fails at its
    // first row.
    if (info->format == pgm_raw_format || info->format == ppm_raw_format) {
        const int c = pm_getc(f);
        if (c != EOF && !pm_space(c))
            pm_error("Invalid %s header (no whitespace after the maxval)\n", name);
    }
}

// Plain PBM is left out: pm_readmaprow has dealt with both PBM forms before it asks.
int is_plain(int format) {
    return format == pgm_plain_format || format == ppm_plain_format;
}

// One sample of a plain raster: a decimal number after whitespace and
// comments.
int read_plain_sample(std::FILE* f, const pm_map_info* info) {
    const char* name = format_name(info->format);
    int c = pm_skip_space_and_comments(f);
    if (c == EOF)
        pm_error("Unexpected end of %s file\n", name);
    if (c < '0' || c > '9')
        pm_error(c >= 0x20 && c < 0x7F ? "Invalid character '%c' in plain %s pixels\n"
                                       : "Invalid byte 0x%02X in plain %s pixels\n",
                 c, name);
    std::uint64_t value = 0;
    // The bound is checked digit by digit: with maxval 255, "256" is refused at the 6, as 25
    // exceeds (255 - 6) / 10 = 24.
    if (pm_read_decimal(f, c, static_cast<std::uint64_t>(info->maxval), &value) != pm_decimal_ok)
        pm_error("Invalid %s pixels (a sample over the maxval %d)\n", name, info->maxval);
    return static_cast<int>(value);
}

} // namespace

void pm_readmapinit(std::FILE* f, pm_map_info* info) {
    const int p = pm_getc(f);
    // Without a 'P' no second character is read, and EOF, being negative, falls into the refusal
    // below.
    const int kind = p == 'P' ? pm_getc(f) : EOF;
    if (kind < '1' || kind > '7') {
        if (p == EOF)
            pm_error("Not a PBM, PGM, PPM or PAM image (the input is empty)\n");
        pm_error("Not a PBM, PGM, PPM or PAM image (convert other pictures first, as in: convert photo.jpg pam:-)\n");
    }
    *info = pm_map_info{};
    // The digit itself becomes the format (P5 gives 5), so the format constants must equal the
    // magic numbers.
    info->format = kind - '0';
    if (info->format == pbm_plain_format || info->format == pbm_raw_format) {
        pbm_read_dimensions(f, info->format, &info->cols, &info->rows);
        info->maxval = 1;
        info->depth = 1;
    } else if (info->format == pam_format) {
        pam_read_header(f, info);
    } else {
        read_pnm_header(f, info);
    }
    pm_check_pixels(static_cast<std::uint64_t>(info->cols), static_cast<std::uint64_t>(info->rows), max_map_pixels);
}

void pm_set_max_map_pixels(std::uint64_t max_pixels) {
    max_map_pixels = max_pixels;
}

std::size_t pm_map_row_bytes(const pm_map_info* info) {
    const std::size_t cols = static_cast<std::size_t>(info->cols);
    // One bit a pixel, rounded up to whole bytes: 10 columns take 2.
    if (info->format == pbm_plain_format || info->format == pbm_raw_format)
        return cols / 8 + (cols % 8 != 0);
    const std::size_t sample_bytes = info->maxval > 255 ? 2 : 1;
    const std::size_t per_pixel = static_cast<std::size_t>(info->depth) * sample_bytes;
    // A product that would wrap gives SIZE_MAX instead, so an impossible row is not mistaken for a
    // short one.
    if (per_pixel != 0 && cols > SIZE_MAX / per_pixel)
        return SIZE_MAX;
    return cols * per_pixel;
}

// The caller's row must hold pm_map_row_bytes(info) bytes.
void pm_readmaprow(std::FILE* f, const pm_map_info* info, unsigned char* row) {
    // PBM has to leave here: a packed byte holds eight pixels, and the range check below would
    // hold it against a maxval of 1.
    if (info->format == pbm_plain_format || info->format == pbm_raw_format) {
        pbm_readpbmrow_packed(f, row, info->cols, info->format);
        return;
    }
    const std::size_t bytes = pm_map_row_bytes(info);
    const int wide = info->maxval > 255;
    if (is_plain(info->format)) {
        const std::size_t samples = wide ? bytes / 2 : bytes;
        for (std::size_t i = 0; i < samples; ++i) {
            const int v = read_plain_sample(f, info);
            if (wide) {
                // High byte first, as in the raw form: 1000 is stored as 3, 232.
                row[2 * i] = static_cast<unsigned char>(v >> 8);
                row[2 * i + 1] = static_cast<unsigned char>(v & 0xFF);
            } else {
                row[i] = static_cast<unsigned char>(v);
            }
        }
        return;
    }
    if (std::fread(row, 1, bytes, f) != bytes)
        pm_error("Unexpected end of %s file\n", format_name(info->format));
    if (info->maxval == 255 || info->maxval == 65535)
        return; // every value is in range
    const unsigned maxval = static_cast<unsigned>(info->maxval);
    // Gathered over the whole row and reported once after it. With maxval 1000, the bytes 3, 233
    // make 1001 and set it.
    int over = 0;
    if (wide) {
        for (std::size_t i = 0; i < bytes; i += 2)
            over |= (static_cast<unsigned>(row[i]) << 8 | row[i + 1]) > maxval;
    } else {
        for (std::size_t i = 0; i < bytes; ++i)
            over |= row[i] > maxval;
    }
    if (over)
        pm_error("Invalid %s pixels (a sample over the maxval %d)\n", format_name(info->format), info->maxval);
}
