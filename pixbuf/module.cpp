// The gdk-pixbuf module: MDA and MDP files for every program that reads
// pictures through gdk-pixbuf. gdk-pixbuf's module interface is C; each
// entry here catches whatever C++ throws and reports it as a GError, so
// that no exception ever reaches the host, and a refused file costs the
// host nothing but that error.
//
// Pieces come in through load_increment. As soon as the header is there
// it is checked, so that a hostile header is refused before the rest
// comes; the bytes are kept up to the most a conversion can read, and the
// picture is made at stop_load.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>

#include "conversion_limits.h"
#include "mda_format.h"
#include "picture.h"

namespace {

struct load_context {
    GdkPixbufModuleSizeFunc size_func;
    GdkPixbufModulePreparedFunc prepared_func;
    GdkPixbufModuleUpdatedFunc updated_func;
    gpointer user_data;
    std::uint64_t max_pixels;
    std::vector<unsigned char> bytes; // what came, up to `wanted`
    std::uint64_t wanted;             // the most bytes the conversion reads; the header's size until it came
    int header_checked;
    int failed; // an error was reported; nothing more is read
};

// Takes a C string, so that reporting an error, in a handler too, never
// throws.
void set_error(GError** error, int code, const char* message) {
    g_set_error(error, GDK_PIXBUF_ERROR, code, "%s", message);
}

constexpr char out_of_memory[] = "Not enough memory for conversion.";

// The header, once it has all come: refused, or the picture's size told
// to the host (which may ask for no picture at all: a size of 0).
gboolean check_header(load_context* c, GError** error) {
    int rows = 0, bytes_per_row = 0;
    std::string why;
    c->header_checked = 1;
    if (mda_header_check(c->bytes.data(), c->bytes.size(), c->max_pixels, &rows, &bytes_per_row, &why) != 0) {
        set_error(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, why.c_str());
        return FALSE;
    }
    if (rows == 0) {
        set_error(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "Cannot show a picture with no rows");
        return FALSE;
    }
    c->wanted = mda_most_bytes_read(rows, bytes_per_row);
    if (c->size_func != nullptr) {
        int width = 8 * bytes_per_row, height = 2 * rows;
        c->size_func(&width, &height, c->user_data);
        if (width == 0 || height == 0) {
            set_error(error, GDK_PIXBUF_ERROR_FAILED, "No picture asked for (a size of 0)");
            return FALSE;
        }
    }
    return TRUE;
}

gpointer begin_load(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                    GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError** error) {
    try {
        std::uint64_t max_pixels = batch_max_pixels;
        std::string why;
        if (max_pixels_from_environment(&max_pixels, &why) < 0) {
            set_error(error, GDK_PIXBUF_ERROR_FAILED, why.c_str());
            return nullptr;
        }
        return new load_context{size_func, prepared_func, updated_func, user_data, max_pixels, {}, mda_body_offset,
                                0, 0};
    } catch (...) {
        set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, out_of_memory);
        return nullptr;
    }
}

gboolean load_increment(gpointer context, const guchar* buf, guint size, GError** error) {
    load_context* c = static_cast<load_context*>(context);
    if (c->failed)
        return FALSE;
    try {
        // The header first, then the rest up to the most the conversion
        // reads: bytes past that are never kept.
        while (size != 0 && !c->failed && c->bytes.size() < c->wanted) {
            const std::uint64_t room = c->wanted - c->bytes.size();
            const std::size_t take = size < room ? size : static_cast<std::size_t>(room);
            c->bytes.insert(c->bytes.end(), buf, buf + take);
            buf += take;
            size -= static_cast<guint>(take);
            if (!c->header_checked && c->bytes.size() == mda_body_offset && !check_header(c, error))
                c->failed = 1;
        }
    } catch (...) {
        set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, out_of_memory);
        c->failed = 1;
    }
    return !c->failed;
}

gboolean stop_load(gpointer context, GError** error) {
    load_context* c = static_cast<load_context*>(context);
    gboolean done = FALSE;
    if (!c->failed) {
        try {
            // A file shorter than its header: the conversion says why.
            if (c->header_checked || check_header(c, error)) {
                GdkPixbuf* pixbuf = nullptr;
                std::string why;
                int memory = 0;
                if (mda_pixbuf(c->bytes.data(), c->bytes.size(), c->max_pixels, &pixbuf, &why, &memory) != 0) {
                    set_error(error, memory ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                              why.c_str());
                } else {
                    if (c->prepared_func != nullptr)
                        c->prepared_func(pixbuf, nullptr, c->user_data);
                    if (c->updated_func != nullptr)
                        c->updated_func(pixbuf, 0, 0, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                                        c->user_data);
                    g_object_unref(pixbuf);
                    done = TRUE;
                }
            }
        } catch (...) {
            set_error(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, out_of_memory);
        }
    }
    delete c;
    return done;
}

} // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

void fill_vtable(GdkPixbufModule* module) {
    module->begin_load = begin_load;
    module->stop_load = stop_load;
    module->load_increment = load_increment;
}

void fill_info(GdkPixbufFormat* info) {
    static char area[] = ".MDA", page[] = ".MDP";
    static GdkPixbufModulePattern signature[] = {{area, nullptr, 100}, {page, nullptr, 100}, {nullptr, nullptr, 0}};
    static char area_type[] = "image/x-mda", page_type[] = "image/x-mdp";
    static gchar* mime_types[] = {area_type, page_type, nullptr};
    static char area_extension[] = "mda", page_extension[] = "mdp";
    static gchar* extensions[] = {area_extension, page_extension, nullptr};
    static char name[] = "mda", description[] = "Microdesign picture (Amstrad PCW)", license[] = "MIT";
    info->name = name;
    info->signature = signature;
    info->description = description;
    info->mime_types = mime_types;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = license;
}

} // extern "C"
