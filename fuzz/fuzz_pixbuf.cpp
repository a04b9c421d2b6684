// Fuzz target: the gdk-pixbuf loader's module, through the entries that
// gdk-pixbuf calls (begin_load, load_increment, stop_load), on arbitrary
// bytes given in pieces.
//
// The first byte chooses how the file comes: bits 0 to 6 the size of its
// pieces (1 to 127 bytes; 0 for all at once), bit 7 a host that asks for
// no picture (a size of 0, as gdk_pixbuf_get_file_info does). The rest is
// the file. Whatever comes, the module must answer with a picture or a
// GError, never both and never neither; a picture must be RGB, black and
// white, every row given twice, of the size the module announced.
#include <cstdlib>
#include <cstring>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include "fuzz_target.h"

extern "C" void fill_vtable(GdkPixbufModule* module);

namespace {

struct host {
    int ask_nothing;
    int announced_width, announced_height;
    int prepared, updated;
    GdkPixbuf* pixbuf;
};

void size_func(gint* width, gint* height, gpointer data) {
    host* h = static_cast<host*>(data);
    h->announced_width = *width;
    h->announced_height = *height;
    if (h->ask_nothing)
        *width = *height = 0;
}

void prepared_func(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer data) {
    host* h = static_cast<host*>(data);
    ++h->prepared;
    h->pixbuf = static_cast<GdkPixbuf*>(g_object_ref(pixbuf));
}

void updated_func(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data) {
    host* h = static_cast<host*>(data);
    ++h->updated;
    if (pixbuf != h->pixbuf || x != 0 || y != 0 || width != gdk_pixbuf_get_width(pixbuf) ||
        height != gdk_pixbuf_get_height(pixbuf))
        std::abort();
}

// A picture as the module must make it.
void check_picture(const host& h) {
    GdkPixbuf* p = h.pixbuf;
    if (h.prepared != 1 || h.updated != 1 || p == nullptr || gdk_pixbuf_get_n_channels(p) != 3 ||
        gdk_pixbuf_get_has_alpha(p) || gdk_pixbuf_get_width(p) != h.announced_width ||
        gdk_pixbuf_get_height(p) != h.announced_height || h.announced_height % 2 != 0)
        std::abort();
    const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(p));
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(gdk_pixbuf_get_width(p));
    const guchar* px = gdk_pixbuf_read_pixels(p);
    for (int y = 0; y < gdk_pixbuf_get_height(p); y += 2) {
        const guchar* row = px + static_cast<std::size_t>(y) * stride;
        if (std::memcmp(row, row + stride, row_bytes) != 0)
            std::abort();
        for (std::size_t i = 0; i < row_bytes; ++i)
            if ((row[i] != 0 && row[i] != 255) || row[i] != row[i - i % 3])
                std::abort();
    }
}

} // namespace

int fuzz_outcome(const std::uint8_t* data, std::size_t size, char* message, std::size_t message_size) {
    // Pictures of at most 256 Ki pixels as shown, as the other targets
    // take, so that legal headers with bodies of gigabytes do not slow
    // every run.
    setenv("TESSLY_MAX_PIXELS", "262144", 1);
    std::size_t piece = 0;
    host h{};
    if (size > 0) {
        piece = data[0] & 0x7F;
        h.ask_nothing = data[0] >> 7;
        ++data;
        --size;
    }
    if (piece == 0)
        piece = size > 0 ? size : 1;
    GdkPixbufModule module{};
    fill_vtable(&module);
    GError* error = nullptr;
    gpointer context = module.begin_load(size_func, prepared_func, updated_func, &h, &error);
    if (context == nullptr)
        std::abort();
    int failed = 0;
    for (std::size_t at = 0; at < size && !failed; at += piece)
        failed = !module.load_increment(context, data + at, static_cast<guint>(std::min(piece, size - at)), &error);
    if (failed) {
        if (error == nullptr)
            std::abort();
        module.stop_load(context, nullptr);
    } else if (module.stop_load(context, &error)) {
        if (error != nullptr)
            std::abort();
        check_picture(h);
    } else if (error == nullptr) {
        std::abort();
    }
    // A refused file gives the host nothing.
    if (error != nullptr && (h.prepared != 0 || h.updated != 0))
        std::abort();
    if (h.pixbuf != nullptr)
        g_object_unref(h.pixbuf);
    if (error == nullptr)
        return 0;
    if (message != nullptr)
        std::snprintf(message, message_size, "%s", error->message);
    g_error_free(error);
    return -1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char message[256];
    fuzz_outcome(data, size, message, sizeof message);
    return 0;
}
