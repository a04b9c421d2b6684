// The thumbnail: the picture decoded into its plane, then each plane row
// fed to the reduction twice as heavy as a pixel is wide.
#include "thumbnail.h"

#include <new>

#include "maplib.h"
#include "tessly.h"

namespace {

// Decodes a picture into the shared conv state, shrinks it to greys and releases that state.
// make_thumbnail does this for an open stream, with reduce_plane sizing the result and feeding it
// the plane; make_thumbnail_bytes takes the same path from memory through run_thumbnail. conv must
// be filled before reduce_plane runs and released only afterwards.
void reduce_plane(std::uint64_t size, thumbnail* t) {
    // 90 bytes per row and 256 rows make 720 x 512 pixels as shown.
    const std::uint64_t cols = 8 * static_cast<std::uint64_t>(conv.bytes_per_row);
    const std::uint64_t height = 2 * static_cast<std::uint64_t>(conv.rows);
    std::uint64_t fit_cols = 0, fit_rows = 0;
    pm_fit_size(cols, height, size, size, &fit_cols, &fit_rows);
    pm_view v;
    if (pm_view_begin(&v, cols, height, fit_cols, fit_rows) != 0)
        pm_error("Cannot reduce a picture of %llu x %llu pixels\n", static_cast<unsigned long long>(cols),
                 static_cast<unsigned long long>(height));
    t->cols = fit_cols;
    t->rows = fit_rows;
    t->grey.assign(fit_cols * fit_rows, 0);
    std::size_t done = 0;
    for (int y = 0; y < conv.rows; ++y) {
        unsigned char* next = t->grey.data() + done * fit_cols;
        // The weight 2 makes the rows add up to height; done moves on only by the output rows
        // completed.
        done += static_cast<std::size_t>(pm_view_row(&v, conv.plane[y], 2, next));
    }
}

struct request {
    std::uint64_t size, max_pixels;
    thumbnail* t;
};

void run_thumbnail(void* context, std::FILE* in, std::FILE*) {
    const request* r = static_cast<const request*>(context);
    make_thumbnail(in, r->size, r->max_pixels, r->t);
}

} // namespace

void make_thumbnail(std::FILE* in, std::uint64_t size, std::uint64_t max_pixels, thumbnail* t) {
    *t = thumbnail{};
    decode_mda_shown_double(in, max_pixels);
    if (conv.rows == 0) {
        release_conversion();
        pm_error("Cannot write a picture with no rows as PNG\n");
    }
    // Only noted in the handler, so that conv is released before pm_error leaves.
    int failed = 0;
    try {
        reduce_plane(size, t);
    } catch (const std::bad_alloc&) {
        failed = 1;
    } catch (...) {
        release_conversion();
        throw;
    }
    release_conversion();
    if (failed)
        pm_error("Not enough memory for conversion.\n");
}

int make_thumbnail_bytes(const unsigned char* data, std::size_t n, std::uint64_t size, std::uint64_t max_pixels,
                         thumbnail* t, std::string* message) {
    request r{size, max_pixels, t};
    pm_bytes_result result;
    const int status = pm_run_on_bytes(run_thumbnail, &r, data, n, &result);
    // Covers failures that left make_thumbnail before its own release; after a success this is a
    // second call, which release_conversion must tolerate.
    release_conversion();
    conv.input = nullptr;
    *message = result.message;
    return status;
}
