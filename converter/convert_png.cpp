// The conversion to PNG.
#include "tessly_png.h"

#include <cerrno>

namespace {

struct request {
    convert_flags flags;
    std::uint64_t max_pixels;
};

void run_conversion(void* context, std::FILE* in, std::FILE* out) {
    const request* r = static_cast<const request*>(context);
    convert_mda_png(in, out, r->flags, r->max_pixels);
}

} // namespace

void convert_mda_png(std::FILE* in, std::FILE* out, convert_flags flags, std::uint64_t max_pixels) {
    decode_mda(in, flags, max_pixels);
    if (conv.out_rows == 0) {
        release_conversion();
        pm_error("Cannot write a picture with no rows as PNG\n");
    }
    // Nothing has gone to `out` until here. Without -d the rows are the
    // PCW's, each pixel twice as tall as wide, and the PNG says so; with -d
    // the pixels are square.
    if (pm_writepng(out, conv.plane, 8 * static_cast<std::size_t>(conv.bytes_per_row),
                    static_cast<std::size_t>(conv.out_rows), !conv.double_height) != 0)
        pm_error("Cannot write to standard output: %s\n", std::strerror(errno));
    release_conversion();
}

int convert_mda_png_bytes(const unsigned char* data, std::size_t size, convert_flags flags,
                          std::uint64_t max_pixels, pm_bytes_result* result) {
    request r{flags, max_pixels};
    const int status = pm_run_on_bytes(run_conversion, &r, data, size, result);
    release_conversion();
    conv.input = nullptr;
    return status;
}
