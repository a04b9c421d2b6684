// An MDA file as 8-bit grey: the plane decoded as the converter decodes it
// (H rows; each shown twice), then every row written twice.
#include "picture.h"

#include <mutex>

#include "maplib.h"
#include "tessly.h"

namespace {

std::mutex converter_lock;

struct request {
    std::uint64_t max_pixels;
    int width, height; // the picture as shown, 8W x 2H
    unsigned char* pixels;
    std::size_t stride;
};

void refuse_no_rows() {
    if (conv.rows == 0)
        pm_error("Cannot show a picture with no rows\n");
}

void run_size(void* context, std::FILE* in, std::FILE*) {
    request* r = static_cast<request*>(context);
    check_mda_header_shown_double(in, r->max_pixels);
    refuse_no_rows();
    // Both fit an int: W and H are at most 32767.
    r->width = 8 * conv.bytes_per_row;
    r->height = 2 * conv.rows;
}

void run_pixels(void* context, std::FILE* in, std::FILE*) {
    const request* r = static_cast<const request*>(context);
    decode_mda_shown_double(in, r->max_pixels);
    refuse_no_rows();
    // The caller's picture was made for the same header.
    if (8 * conv.bytes_per_row != r->width || 2 * conv.rows != r->height)
        pm_error("The picture is not the size it was made for\n");
    // The picture's memory is fresh from the host, so it is provided in
    // one go, now that the picture is whole, rather than a fault a page.
    pm_populate_foreign(r->pixels, r->stride * static_cast<std::size_t>(r->height));
    const std::size_t cols = 8 * static_cast<std::size_t>(conv.bytes_per_row);
    for (int y = 0; y < conv.rows; ++y) {
        const unsigned char* plane_row = conv.plane[y];
        unsigned char* first = r->pixels + 2 * static_cast<std::size_t>(y) * r->stride;
        unsigned char* second = first + r->stride;
        // 0 (white) to 255, 1 (black) to 0.
        for (std::size_t x = 0; x < cols; ++x) {
            const unsigned char grey = static_cast<unsigned char>(plane_row[x] - 1);
            first[x] = grey;
            second[x] = grey;
        }
    }
}

// Runs `run` over the bytes under the converter's lock, and leaves the
// converter holding nothing, however the run ended.
int run_locked(void (*run)(void*, std::FILE*, std::FILE*), request* r, const unsigned char* data, std::size_t size,
               std::string* message) {
    const std::lock_guard<std::mutex> hold(converter_lock);
    pm_bytes_result result;
    int status = -1;
    try {
        status = pm_run_on_bytes(run, r, data, size, &result);
    } catch (...) {
        // std::bad_alloc inside the run.
        result.message = "Not enough memory for conversion.\n";
    }
    release_conversion();
    conv.input = nullptr;
    *message = pm_message_line(result.message);
    return status;
}

} // namespace

int mda_grey_size(const unsigned char* data, std::size_t size, std::uint64_t max_pixels, int* width, int* height,
                  std::string* message) {
    request r{max_pixels, 0, 0, nullptr, 0};
    const int status = run_locked(run_size, &r, data, size, message);
    *width = r.width;
    *height = r.height;
    return status;
}

int mda_grey_pixels(const unsigned char* data, std::size_t size, std::uint64_t max_pixels, int width, int height,
                    unsigned char* pixels, std::size_t stride, std::string* message) {
    request r{max_pixels, width, height, pixels, stride};
    return run_locked(run_pixels, &r, data, size, message);
}
