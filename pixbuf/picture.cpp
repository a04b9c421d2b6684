// An MDA file as a pixbuf: the plane decoded as the converter decodes it
// (H rows; each shown twice), then every row written twice as RGB.
#include "picture.h"

#include <cstring>
#include <mutex>

#include "maplib.h"
#include "tessly.h"

namespace {

// The decoder works in the one global conv, so both entries below hold this from before their run
// until they have read or cleared conv; hosts may load pictures on several threads at once.
std::mutex converter_lock;

// Passed as the run's void* context: the limit goes in, the finished pixbuf comes out.
struct request {
    std::uint64_t max_pixels;
    GdkPixbuf* pixbuf;
};

void run_header_check(void* context, std::FILE* in, std::FILE*) {
    check_mda_header_shown_double(in, static_cast<const request*>(context)->max_pixels);
}

// One plane row as an RGB row: 0 (white) to 255, 1 (black) to 0.
void rgb_row(const unsigned char* plane_row, std::size_t cols, guchar* out) {
    for (std::size_t x = 0; x < cols; ++x) {
        const guchar v = plane_row[x] == 0 ? 255 : 0;
        out[3 * x] = v;
        out[3 * x + 1] = v;
        out[3 * x + 2] = v;
    }
}

void run_pixbuf(void* context, std::FILE* in, std::FILE*) {
    request* r = static_cast<request*>(context);
    decode_mda_shown_double(in, r->max_pixels);
    // conv is released before pm_error, which must not return here: the code below would go on
    // with no rows, or a null pixbuf.
    if (conv.rows == 0) {
        release_conversion();
        pm_error("Cannot show a picture with no rows\n");
    }
    const std::size_t cols = 8 * static_cast<std::size_t>(conv.bytes_per_row);
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, static_cast<int>(cols), 2 * conv.rows);
    if (p == nullptr) {
        release_conversion();
        pm_error("Not enough memory for conversion.\n");
    }
    const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(p));
    guchar* pixels = gdk_pixbuf_get_pixels(p);
    for (int y = 0; y < conv.rows; ++y) {
        // Plane row y fills pixbuf rows 2y and 2y + 1, so y = 3 gives 6 and 7. The copy is 3 x
        // cols bytes, not stride, because a pixbuf's last row may lack its padding.
        guchar* first = pixels + 2 * static_cast<std::size_t>(y) * stride;
        rgb_row(conv.plane[y], cols, first);
        std::memcpy(first + stride, first, 3 * cols);
    }
    release_conversion();
    r->pixbuf = p;
}


} // namespace

int mda_header_check(const unsigned char* data, std::size_t size, std::uint64_t max_pixels, int* rows,
                     int* bytes_per_row, std::string* message) {
    const std::lock_guard<std::mutex> hold(converter_lock);
    request r{max_pixels, nullptr};
    pm_bytes_result result;
    const int status = pm_run_on_bytes(run_header_check, &r, data, size, &result);
    *rows = conv.rows;
    *bytes_per_row = conv.bytes_per_row;
    // pm_run_on_bytes has closed the stream by now, so conv must not keep a pointer to it.
    conv.input = nullptr;
    *message = pm_message_line(result.message);
    return status;
}

int mda_pixbuf(const unsigned char* data, std::size_t size, std::uint64_t max_pixels, GdkPixbuf** pixbuf,
               std::string* message, int* memory) {
    const std::lock_guard<std::mutex> hold(converter_lock);
    request r{max_pixels, nullptr};
    pm_bytes_result result;
    // Stays -1 if the run throws, so the exception counts as a failure.
    int status = -1;
    try {
        status = pm_run_on_bytes(run_pixbuf, &r, data, size, &result);
    } catch (...) {
        // std::bad_alloc inside the run.
        result.message = "Not enough memory for conversion.\n";
    }
    release_conversion();
    conv.input = nullptr;
    // The run may have made its pixbuf and the status still be -1, when closing the output stream
    // fails; the reference is dropped here, so the caller owns a pixbuf only on 0.
    if (status != 0 && r.pixbuf != nullptr) {
        g_object_unref(r.pixbuf);
        r.pixbuf = nullptr;
    }
    *pixbuf = r.pixbuf;
    *message = pm_message_line(result.message);
    *memory = result.message.rfind("Not enough memory", 0) == 0;
    return status;
}
