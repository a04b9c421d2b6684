// The page's entry into tessly's C++ code, over bytes in memory: the
// converter (MDA to PBM), the disk reader, the encoder (canvas pixels to
// MDA) and the reduction in light (pictures drawn at the screen's pixels),
// the same code as every other face. The page's worker (worker.js) calls
// one of tessly_convert, tessly_disk_open, tessly_disk_read, tessly_encode
// or tessly_reduce, reads the result, then calls tessly_release (and
// tessly_disk_close when done with a disc). The disc tray's calls
// (tessly_disc_new, tessly_disc_take, tessly_disc_put, tessly_disc_remove)
// change a disc image with the disc writer, as tessly-disk -n, -w and -r do.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>
#include <malloc.h>
#include <emscripten/emscripten.h>

#include "conversion_limits.h"
#include "cpm.h"
#include "cpm_write.h"
#include "disc_edit.h"
#include "disc_names.h"
#include "encoder.h"
#include "host_names.h"
#include "listing.h"
#include "maplib.h"
#include "names.h"
#include "tessly.h"

namespace {

// The module's memory cap, set by web/CMakeLists.txt with the link flag.
constexpr std::size_t page_memory = TESSLY_PAGE_MEMORY;

// The largest pixel plane the page's memory holds, whatever the pixel limit
// it is asked for: 256 MiB, one byte a pixel, so 2^28 pixels
// (16384 x 16384). Raw PBM holds a pixel in an eighth of a
// byte; the output stream doubles its buffer as it grows, keeping the old
// one while it moves, and is then copied once: with the plane, at most
// about one and a half bytes a pixel.
constexpr std::size_t plane_limit = std::size_t{256} << 20;
static_assert(plane_limit / 2 * 3 <= page_memory / 2, "a raw conversion must fit well under the memory cap");

// Plain PBM (-a) writes two bytes a pixel and a newline a line: the same
// reckoning gives about seven bytes a pixel, so its plane limit is a
// quarter as large.
constexpr std::size_t ascii_plane_limit = plane_limit / 4;
static_assert(ascii_plane_limit * 7 <= page_memory / 2, "a plain conversion must fit well under the memory cap");

// A disc image is at most 4 MiB, and the page keeps a copy of it while it
// reads the files.
static_assert(2 * disk_max_image_bytes <= page_memory / 8, "a disc must fit well under the memory cap");

pm_bytes_result result; // the last request's bytes or message

// The disc being read, over its own copy of the image's bytes.
std::vector<unsigned char> disk_bytes;
cpm_disk disk;

// The message without its newline.
void trim_message() {
    result.message = pm_message_line(result.message);
}

// The name the page shows for a file: the one that tessly-disk IMAGE NAME
// finds it by, "NAME.TYP" where that is the only file of the name, else
// "U:NAME.TYP".
std::string page_name(const cpm_file& file) {
    std::string why;
    return cpm_find_file(disk, file.name, &why) == &file ? file.name : cpm_shown_name(file);
}

// A pixel limit given by the page: a whole number of pixels, 0 for none
// (anything but a positive number is none).
std::uint64_t pixel_limit(double max_pixels) {
    constexpr double beyond = 18446744073709551616.0; // 2^64
    return max_pixels >= beyond ? UINT64_MAX : max_pixels >= 1 ? static_cast<std::uint64_t>(max_pixels) : 0;
}

void append_field(std::string* table, const std::string& field, char end) {
    *table += field;
    *table += end;
}

// The listing of the tray's disc after its last change (tessly_disc_listing).
std::string disc_listing;

// Lists the disc in the `size` bytes at `data` into disc_listing: a first
// line with the room left ("121K and 58 directory entries free"), then a
// line for each file, in listing order, of fields separated by tabs: the
// user area, the name as the writer shows it ("NAME.TYP", "U:NAME.TYP" in
// the other areas), the size in bytes, and 1 for a file marked read-only
// (which the page asks about before removing it) or 0. Returns 0, or -1
// with the reason at tessly_message when the disc cannot be changed.
int list_disc(const unsigned char* data, std::size_t size) {
    disc_room room;
    cpm_edit tray; // its directory read as the writer reads it, for cpm_read_only
    if (disc_room_of(data, size, &room, &result.message) != 0 ||
        cpm_open(data, size, &tray.disk, &result.message) != 0)
        return -1;
    tray.directory.resize(tray.disk.geometry.directory_entries * cpm_entry_size);
    if (cpm_read_area(tray.disk, 0, tray.directory.size(), tray.directory.data(), &result.message) != 0)
        return -1;
    disc_listing = disc_room_words(room) + '\n';
    for (const cpm_file& file : tray.disk.files) {
        append_field(&disc_listing, std::to_string(file.user), '\t');
        append_field(&disc_listing, disc_shown_name(file.user, file.name), '\t');
        append_field(&disc_listing, std::to_string(file.size), '\t');
        append_field(&disc_listing, cpm_read_only(tray, file) ? "1" : "0", '\n');
    }
    return 0;
}

std::size_t byte_count(int size) {
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

} // namespace

extern "C" {

// Frees the last result.
EMSCRIPTEN_KEEPALIVE void tessly_release() {
    result = pm_bytes_result{};
    disc_listing = {};
}

// Converts `size` bytes at `data` with the three options (0 or 1) and the
// pixel limit `max_pixels` (a whole number of pixels, 0 for none; anything
// but a positive number is none), as tessly-disk -c converts a picture.
// Whatever the limit, a plane too large for the module's memory is refused
// as out of memory. Returns 0, with the image at tessly_output, or -1 with
// tessly_message.
EMSCRIPTEN_KEEPALIVE int tessly_convert(const unsigned char* data, int size, int ascii, int double_height,
                                        int invert, double max_pixels) {
    tessly_release();
    max_plane_bytes = ascii != 0 ? ascii_plane_limit : plane_limit;
    const int status =
        convert_mda_bytes(data, size > 0 ? static_cast<std::size_t>(size) : 0,
                          convert_flags{ascii != 0, double_height != 0, invert != 0}, pixel_limit(max_pixels), &result);
    trim_message();
    return status;
}

// The pixel limit of the faces that convert many pictures in one run, as
// tessly-disk -c has it by default.
EMSCRIPTEN_KEEPALIVE double tessly_batch_max_pixels() {
    return static_cast<double>(batch_max_pixels);
}

// Encodes `width` x `height` canvas pixels (RGBA, four bytes each) at
// `rgba` as tessly-encode does a PAM image of them, with its options:
// byte_runs (-2), squash (-s) and invert (-i) 0 or 1, dither the method
// (encoder/dither.h's numbers), threshold 0 to 100, light the model
// (encoder/light.h's numbers), brightness and contrast -100 to 100, and
// fit_width x fit_height the box of --fit (both 0 for none). A picture of
// more than `max_pixels` pixels (0 for no limit) is refused as
// TESSLY_MAX_PIXELS refuses it. Returns 0, with the MDA file at
// tessly_output, or -1 with tessly_message.
EMSCRIPTEN_KEEPALIVE int tessly_encode(const unsigned char* rgba, int width, int height, int byte_runs, int squash,
                                       int invert, int dither, int threshold, int light, int brightness,
                                       int contrast, int fit_width, int fit_height, double max_pixels) {
    tessly_release();
    encode_flags flags;
    flags.byte_runs = byte_runs != 0;
    flags.squash = squash != 0;
    flags.inverted = invert != 0;
    flags.dither = dither;
    flags.threshold = threshold;
    flags.light = light;
    flags.brightness = brightness;
    flags.contrast = contrast;
    flags.fit_width = fit_width;
    flags.fit_height = fit_height;
    pm_set_max_map_pixels(pixel_limit(max_pixels));
    const int status = encode_rgba_bytes(rgba, width, height, flags, &result);
    pm_set_max_map_pixels(0);
    trim_message();
    return status;
}

// Draws a raw PBM's pixels, `height` rows of (width + 7) / 8 bytes at
// `bits` (a set bit black), as out_cols x out_rows pixels of the screen,
// each the average in light of what it covers (pm_view: 8-bit sRGB greys
// at tessly_output, row after row). Returns 0, or -1 with tessly_message.
EMSCRIPTEN_KEEPALIVE int tessly_reduce(const unsigned char* bits, int width, int height, int out_cols, int out_rows) {
    tessly_release();
    if (width < 1 || height < 1 || out_cols < 1 || out_rows < 1) {
        result.message = "no such view of the picture";
        return -1;
    }
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const std::size_t cols = static_cast<std::size_t>(out_cols), rows = static_cast<std::size_t>(out_rows);
    if (cols > 64 * w || rows > 64 * h) { // far beyond any screen's pixels for a CSS pixel
        result.message = "no such view of the picture";
        return -1;
    }
    const std::size_t row_bytes = (w + 7) / 8;
    pm_view view;
    try {
        if (pm_view_begin(&view, w, h, cols, rows) != 0) {
            result.message = "no such view of the picture";
            return -1;
        }
        result.output.resize(cols * rows);
        std::size_t done = 0;
        for (std::size_t y = 0; y < h; ++y)
            done += static_cast<std::size_t>(
                pm_view_packed_row(&view, bits + y * row_bytes, 1, result.output.data() + done * cols));
        if (done != rows) { // not met: the view completes every row
            tessly_release();
            result.message = "the picture was not drawn whole";
            return -1;
        }
    } catch (const std::bad_alloc&) {
        tessly_release();
        result.message = "Not enough memory to draw the picture.";
        return -1;
    }
    return 0;
}

// Forgets the disc.
EMSCRIPTEN_KEEPALIVE void tessly_disk_close() {
    disk = cpm_disk{};
    disk_bytes = {};
}

// Opens the disc image of `size` bytes at `data` (copied). Unless
// `named_as_image`, bytes that claim no disk image container are left
// alone: returns 1. Else returns -1 with the reason at tessly_message (no
// disc to read), or 0 with the files at tessly_output, in listing order,
// one line each of fields separated by tabs:
//   the user area; the name as tessly-disk lists it ("U:NAME.TYP"); the
//   name the page shows (page_name); the size in bytes; 1 for a picture
//   (read with tessly_disk_read) or 0; the names that tessly-disk -c gives
//   it as PNG and as PBM; and what is wrong with the file, or nothing.
// Names hold no tab or newline: the reader shows control bytes as '?'.
EMSCRIPTEN_KEEPALIVE int tessly_disk_open(const unsigned char* data, int size, int named_as_image) {
    tessly_release();
    tessly_disk_close();
    const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 0;
    if (named_as_image == 0 && disk_container_kind(data, n) == 0)
        return 1;
    disk_bytes.assign(data, data + n);
    std::string why;
    if (cpm_open(disk_bytes.data(), disk_bytes.size(), &disk, &why) != 0) {
        tessly_disk_close();
        result.message = why;
        return -1;
    }
    const std::size_t count = disk.files.size();
    std::vector<int> picture(count);
    for (std::size_t i = 0; i < count; ++i)
        picture[i] = taken_as_picture(disk, disk.files[i]);
    // The pictures' names as -c writes them.
    const std::vector<std::string> png_names = disc_output_names(disk, picture, ".png");
    const std::vector<std::string> pbm_names = disc_output_names(disk, picture, ".pbm");
    std::string table;
    for (std::size_t i = 0; i < count; ++i) {
        const cpm_file& file = disk.files[i];
        append_field(&table, std::to_string(file.user), '\t');
        append_field(&table, cpm_shown_name(file), '\t');
        append_field(&table, page_name(file), '\t');
        append_field(&table, std::to_string(file.size), '\t');
        append_field(&table, picture[i] ? "1" : "0", '\t');
        append_field(&table, png_names[i], '\t');
        append_field(&table, pbm_names[i], '\t');
        append_field(&table, file.problem, '\n');
    }
    result.output.assign(table.begin(), table.end());
    return 0;
}

// Reads file `index` of the open disc (in tessly_disk_open's order).
// Returns 0, with its bytes at tessly_output, or -1 with the reason at
// tessly_message.
EMSCRIPTEN_KEEPALIVE int tessly_disk_read(int index) {
    tessly_release();
    if (index < 0 || static_cast<std::size_t>(index) >= disk.files.size()) {
        result.message = "no such file on the disc";
        return -1;
    }
    const cpm_file& file = disk.files[static_cast<std::size_t>(index)];
    std::vector<unsigned char> bytes;
    if (cpm_read_file(disk, file, file.size, &bytes, &result.message) != 0)
        return -1;
    result.output.swap(bytes);
    return 0;
}

// A change of a disc image, run where pm_error ends the change alone: the
// disc writer's internal checks report through it, and the worker goes on.
struct disc_change {
    const unsigned char* image;
    std::size_t size;
    std::vector<disc_file> files;   // to put, or else
    std::vector<std::string> names; // to remove
    int flag;                       // replace, or force
    cpm_clock now;
    disc_result changed;
    int status;
};

void run_change(void* context) {
    disc_change* c = static_cast<disc_change*>(context);
    c->status = c->names.empty() ? disc_put_files(c->image, c->size, c->files, c->flag, c->now, &c->changed)
                                 : disc_remove_files(c->image, c->size, c->names, c->flag, &c->changed);
}

int change_disc(disc_change* c) {
    char message[256] = "";
    if (pm_run_caught(run_change, c, message, sizeof message) == 0)
        return c->status;
    c->changed.message = pm_message_line(message);
    c->changed.refusal = disc_refused;
    return -1;
}

// The disc tray. The page holds the disc's bytes and hands them to each
// call (a worker may be ended between two requests, its module with it);
// a change gives the new image at tessly_output, and every call that
// succeeds the disc's listing at tessly_disc_listing.

// A new, blank disc: `format` 720 for the 720K disc, else 180K. Returns 0.
EMSCRIPTEN_KEEPALIVE int tessly_disc_new(int format) {
    tessly_release();
    disc_new_image(format == disc_pcw720 ? disc_pcw720 : disc_pcw180, &result.output);
    return list_disc(result.output.data(), result.output.size());
}

// Whether the disc in the `size` bytes at `data` can be changed: 0 with its
// listing, or -1 with the reason (not a disc, a damaged file system).
EMSCRIPTEN_KEEPALIVE int tessly_disc_take(const unsigned char* data, int size) {
    tessly_release();
    return list_disc(data, byte_count(size));
}

// Puts a file of `file_size` bytes at `file` on the disc at `image`, in user
// area 0, named `name` (in upper case), stamped with the local time given,
// replacing a file of that name when `replace`. A file larger than the
// whole image may come without its bytes (`file` null): it cannot fit.
// Returns 0 with the new image, or with the reason at tessly_message -1,
// -2 for a name already on the disc (which `replace` allows), -3 for a
// name CP/M does not take.
EMSCRIPTEN_KEEPALIVE int tessly_disc_put(const unsigned char* image, int image_size, const unsigned char* file,
                                         int file_size, const char* name, int replace, int year, int month, int day,
                                         int hour, int minute) {
    tessly_release();
    const std::size_t size = byte_count(image_size);
    disc_file f;
    f.name = cpm_upper(name);
    f.data = file;
    f.size = byte_count(file_size);
    const std::string problem = cpm_name_problem(f.name);
    if (!problem.empty()) {
        result.message = f.name + ": not a name CP/M takes (" + problem + ")";
        return -3;
    }
    if (file == nullptr || f.size > size) {
        disc_room room;
        if (disc_room_of(image, size, &room, &result.message) != 0)
            return -1;
        result.message = disc_needs_words(f.name, f.size, room);
        return -1;
    }
    disc_change c{image, size, {f}, {}, replace, {}, {}, 0};
    c.now.year = year;
    c.now.month = month;
    c.now.day = day;
    c.now.hour = hour;
    c.now.minute = minute;
    if (change_disc(&c) != 0) {
        result.message = c.changed.message;
        return c.changed.refusal == disc_name_taken ? -2 : -1;
    }
    result.output.swap(c.changed.image);
    return list_disc(result.output.data(), result.output.size());
}

// Removes file `index` (in the listing's order) from the disc at `image`.
// Returns 0 with the new image, or -1 with the reason.
EMSCRIPTEN_KEEPALIVE int tessly_disc_remove(const unsigned char* image, int image_size, int index) {
    tessly_release();
    const std::size_t size = byte_count(image_size);
    cpm_disk tray;
    if (cpm_open(image, size, &tray, &result.message) != 0)
        return -1;
    if (index < 0 || static_cast<std::size_t>(index) >= tray.files.size()) {
        result.message = "no such file on the disc";
        return -1;
    }
    // The page asks before it removes a read-only file: force.
    disc_change c{image, size, {}, {cpm_shown_name(tray.files[static_cast<std::size_t>(index)])}, 1, {}, {}, 0};
    if (change_disc(&c) != 0) {
        result.message = c.changed.message;
        return -1;
    }
    result.output.swap(c.changed.image);
    return list_disc(result.output.data(), result.output.size());
}

EMSCRIPTEN_KEEPALIVE const char* tessly_disc_listing() {
    return disc_listing.c_str();
}

EMSCRIPTEN_KEEPALIVE const unsigned char* tessly_output() {
    return result.output.data();
}

EMSCRIPTEN_KEEPALIVE int tessly_output_size() {
    return static_cast<int>(result.output.size());
}

EMSCRIPTEN_KEEPALIVE const char* tessly_message() {
    return result.message.c_str();
}

// The largest disc image read, in bytes.
EMSCRIPTEN_KEEPALIVE double tessly_disk_max_bytes() {
    return static_cast<double>(disk_max_image_bytes);
}

// The bytes the module's allocator has handed out and not had back: the
// tests check that a conversion and its release leave it as it was.
EMSCRIPTEN_KEEPALIVE double tessly_heap_in_use() {
    return static_cast<double>(mallinfo().uordblks);
}

} // extern "C"
