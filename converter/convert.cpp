// The conversion: header, plane, decoder choice, output.
#include "tessly.h"

#include <cerrno>
#include <cstdlib>

#include "maplib.h"

conversion_state conv;
std::size_t max_plane_bytes = 0;

namespace {

// The plane is populated ahead of the decoders by at most this much, so
// that a header that claims more than its body holds costs little.
constexpr std::size_t populate_step = std::size_t{2} << 20;

void read_header() {
    if (std::fread(conv.header, 1, mda_header_size, conv.input) != mda_header_size)
        pm_error("Not a .MDA file\n");
    if (!mda_has_magic(conv.header))
        pm_error("Not a .MDA file\n");
    short h = 0;
    short w = 0;
    if (pm_readlittleshort(conv.input, &h) != 0 || pm_readlittleshort(conv.input, &w) != 0)
        pm_error("Unexpected end of MDA file\n");
    // Refused before anything is allocated: a width of 0 has no row for
    // emit_byte to fill, and negative sizes mean nothing.
    if (h < 0 || w < 1)
        pm_error("Invalid image dimensions in MDA file (%d rows of %d bytes)\n", h, w);
    conv.rows = h;
    conv.bytes_per_row = w;
    conv.out_rows = conv.double_height ? 2 * conv.rows : conv.rows;
}

void allocate_plane() {
    const std::size_t cols = 8 * static_cast<std::size_t>(conv.bytes_per_row);
    const std::size_t rows = static_cast<std::size_t>(conv.out_rows);
    // cols * rows can pass 4 GiB, so the limit is tested by division.
    const int over_limit = max_plane_bytes != 0 && rows != 0 && cols > max_plane_bytes / rows;
    if (!over_limit)
        conv.plane = pm_allocarray(cols, rows, 1);
    // Zeroed, so that a first row-packet record that works on the row
    // before sees bytes of 0 (black pixels, unless inverted).
    conv.line_buffer = conv.plane != nullptr
        ? static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(conv.bytes_per_row), 1))
        : nullptr;
    if (conv.plane == nullptr || conv.line_buffer == nullptr) {
        release_conversion();
        pm_error("Not enough memory for conversion.\n");
    }
}

void decode_body() {
    if (mda_is_byte_runs(conv.header[mda_revision_offset]))
        decode_byte_runs();
    else
        decode_row_packets();
}

} // namespace

void release_conversion() {
    if (conv.plane != nullptr)
        pm_freearray(conv.plane, static_cast<std::size_t>(conv.out_rows));
    std::free(conv.line_buffer);
    conv.plane = nullptr;
    conv.line_buffer = nullptr;
}

int prepare_rows(int row) {
    // Plane bytes per source row: 8W pixels, twice with double height.
    const std::size_t row_bytes = (8 * static_cast<std::size_t>(conv.bytes_per_row)) << conv.double_height;
    const std::size_t step = populate_step / row_bytes != 0 ? populate_step / row_bytes : 1;
    const std::size_t left = static_cast<std::size_t>(conv.rows - row);
    const int end = row + static_cast<int>(step < left ? step : left);
    pm_populate_rows(conv.plane, static_cast<std::size_t>(conv.out_rows),
                     static_cast<std::size_t>(row) << conv.double_height,
                     static_cast<std::size_t>(end) << conv.double_height);
    return end;
}

namespace {

// Resets conv and reads the header, refusing a picture of more than
// max_pixels with the plane's rows each counted `shown` times (1, or 2 for
// a caller that shows each row twice).
void begin(std::FILE* in, convert_flags flags, std::uint64_t max_pixels, int shown) {
    conv = conversion_state{};
    conv.ascii_output = flags.ascii_output;
    conv.double_height = flags.double_height;
    conv.invert_colours = flags.invert_colours;
    conv.input = in;
    read_header();
    pm_check_pixels(8 * static_cast<std::uint64_t>(conv.bytes_per_row),
                    static_cast<std::uint64_t>(conv.out_rows) * static_cast<std::uint64_t>(shown), max_pixels);
}

} // namespace

void decode_mda(std::FILE* in, convert_flags flags, std::uint64_t max_pixels) {
    begin(in, flags, max_pixels, 1);
    allocate_plane();
    decode_body();
}

void decode_mda_shown_double(std::FILE* in, std::uint64_t max_pixels) {
    begin(in, convert_flags{}, max_pixels, 2);
    allocate_plane();
    decode_body();
}

void check_mda_header(std::FILE* in, convert_flags flags, std::uint64_t max_pixels) {
    begin(in, flags, max_pixels, 1);
}

void check_mda_header_shown_double(std::FILE* in, std::uint64_t max_pixels) {
    begin(in, convert_flags{}, max_pixels, 2);
}

void check_mda(std::FILE* in) {
    conv = conversion_state{};
    conv.input = in;
    read_header();
    // No plane: the decoders only count.
    decode_body();
}

void convert_mda(std::FILE* in, std::FILE* out, convert_flags flags, std::uint64_t max_pixels) {
    decode_mda(in, flags, max_pixels);
    // Nothing has gone to `out` until here.
    if (pbm_writepbm(out, conv.plane, 8 * static_cast<std::size_t>(conv.bytes_per_row),
                     static_cast<std::size_t>(conv.out_rows), conv.ascii_output) != 0)
        pm_error("Cannot write to standard output: %s\n", std::strerror(errno));
    release_conversion();
}
