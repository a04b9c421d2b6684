// Disc image files changed safely: the order of the steps, alike on every
// system; each system's file operations are in image_hold.h.
#include "disc_store.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "image.h"
#include "image_hold.h"
#include "maplib.h"

namespace {

// The pause between tries in wait_a_moment. It also bounds how late a freed image or a passed time
// limit is noticed.
constexpr auto poll = std::chrono::milliseconds(10);
constexpr auto say_after = std::chrono::seconds(1);

// Always returns -1, so that a caller can refuse in one statement. Only the message and the
// refusal are set; count and room keep what they held.
int fail(disc_result* result, const std::string& message, int refusal = disc_refused) {
    result->message = message;
    result->refusal = refusal;
    return -1;
}

// "30 seconds", "1 second", "200 ms".
std::string duration_words(int ms) {
    // Whole seconds are worded as seconds, anything else as milliseconds: 30000 gives "30
    // seconds", 1500 gives "1500 ms".
    if (ms % 1000 != 0)
        return std::to_string(ms) + " ms";
    return ms == 1000 ? "1 second" : std::to_string(ms / 1000) + " seconds";
}

// Reads the held image into the caller's room or memory of its own (in
// *own), and changes it; then puts it in place.
int change_held(image_hold* h, disc_change change, void* context, const disc_store_options& options,
                unsigned char** own, disc_result* result) {
    remove_stale_temporaries(*h);
    // Checked before any memory is asked for, so an oversized file costs no allocation.
    if (h->size > disk_max_image_bytes)
        return fail(result, "too large for a disk image (more than " + std::to_string(disk_max_image_bytes) +
                                " bytes)");
    // One byte more than the size, to meet the end of the file.
    const std::size_t capacity = h->size + 1;
    unsigned char* base = options.room;
    std::size_t start = options.room_used;
    // The test of room_size against start must come before the subtraction: the sizes are
    // unsigned, and 100 - 120 would wrap to a huge number and pass as enough room.
    if (base == nullptr || options.room_size < start || options.room_size - start < capacity) {
        *own = pm_allocbytes(capacity);
        if (*own == nullptr)
            return fail(result, std::strerror(ENOMEM));
        base = *own;
        start = 0;
    }
    pm_populate_bytes(base, start, start + capacity);
    unsigned char* bytes = base + start;
    std::size_t got = 0;
    std::string why;
    if (read_held_image(*h, bytes, capacity, &got, &why) != 0)
        return fail(result, why);
    // For an image held at 1000 bytes the capacity is 1001, so a file that has grown can show up
    // as 1001 bytes and one that has shrunk as fewer than 1000. Either is refused before the
    // change sees the bytes.
    if (got != h->size)
        return fail(result, "changed while it was read; the image is unchanged");
    // The change has set its own message and refusal, so fail is not used here, which would
    // overwrite them. Only the bytes in memory have been touched so far.
    if (change(bytes, got, context, result) != 0)
        return -1;
    int refusal = disc_refused;
    if (replace_held_image(h, bytes, got, options, &why, &refusal) != 0)
        return fail(result, why, refusal);
    return 0;
}

// Carries the arguments of disc_store_put through the untyped context pointer. It borrows them,
// which holds because the change runs before disc_store_change returns.
struct put_request {
    const std::vector<disc_file>* files;
    int replace;
    const cpm_clock* now;
};

int put_change(unsigned char* data, std::size_t size, void* context, disc_result* result) {
    const put_request* r = static_cast<const put_request*>(context);
    return disc_put_files_in_place(data, size, *r->files, r->replace, *r->now, result);
}

struct remove_request {
    const std::vector<std::string>* names;
    int force;
};

int remove_change(unsigned char* data, std::size_t size, void* context, disc_result* result) {
    const remove_request* r = static_cast<const remove_request*>(context);
    return disc_remove_files_in_place(data, size, *r->names, r->force, result);
}

} // namespace

// Called between tries: 0 means try again, -1 give up with the reason in *message. Time is counted
// from h->start, not from this call, so repeated calls share one limit. With a wait_ms of 0 the
// first call gives up without sleeping.
int wait_a_moment(image_hold* h, const disc_store_options& options, const char* what, std::string* message) {
    const auto waited = std::chrono::steady_clock::now() - h->start;
    if (waited >= std::chrono::milliseconds(options.wait_ms)) {
        *message = "gave up waiting after " + duration_words(options.wait_ms) + ": " + what +
                   "; the image is unchanged";
        return -1;
    }
    if (options.keep_waiting != nullptr && options.keep_waiting(options.keep_waiting_context) == 0) {
        *message = std::string("stopped waiting: ") + what + "; the image is unchanged";
        return -1;
    }
    // The limit is tested first, so with a wait_ms of 1000 or less nothing is ever said.
    if (!h->said && waited >= say_after && options.waiting != nullptr) {
        options.waiting(std::string(what) + "; waiting up to " + duration_words(options.wait_ms),
                        options.waiting_context);
        h->said = 1;
    }
    std::this_thread::sleep_for(poll);
    return 0;
}

void disc_note_temporary(disc_temporary_note* note, const std::string& path) {
    // The name needs a byte for its terminating null, so the longest path announced has 4095
    // characters.
    if (note == nullptr || path.size() >= sizeof note->path)
        return;
    // The note may still be armed for an earlier temporary, whose name the copy below overwrites.
    note->armed.store(0, std::memory_order_release);
    std::memcpy(note->path, path.c_str(), path.size() + 1);
    // Released after the name: a handler that sees the flag sees the name.
    note->armed.store(1, std::memory_order_release);
}

// Only the flag is cleared; the old name stays in the buffer and means nothing while the flag is
// 0.
void disc_clear_temporary(disc_temporary_note* note) {
    if (note != nullptr)
        note->armed.store(0, std::memory_order_release);
}

int disc_store_change(const std::string& path, disc_change change, void* context, const disc_store_options& options,
                      disc_result* result) {
    *result = disc_result{};
    image_hold h;
    std::string why;
    int refusal = disc_refused;
    // Nothing is released on this way out: release_image is called only after hold_image has
    // succeeded.
    if (hold_image(path, options, &h, &why, &refusal) != 0)
        return fail(result, why, refusal);
    // Declared outside the try block so that both ways out can free it. It stays null when the
    // caller's room held the image.
    unsigned char* own = nullptr;
    int status = -1;
    try {
        status = change_held(&h, change, context, options, &own, result);
    } catch (...) {
        // The exception goes on to the caller, but the lock and the memory must be given up first,
        // or later writers would wait on a change that has ended.
        release_image(&h);
        pm_freebytes(own);
        throw;
    }
    release_image(&h);
    pm_freebytes(own);
    return status;
}

int disc_store_put(const std::string& path, const std::vector<disc_file>& files, int replace, const cpm_clock& now,
                   const disc_store_options& options, disc_result* result) {
    put_request r{&files, replace, &now};
    return disc_store_change(path, put_change, &r, options, result);
}

int disc_store_remove(const std::string& path, const std::vector<std::string>& names, int force,
                      const disc_store_options& options, disc_result* result) {
    remove_request r{&names, force};
    return disc_store_change(path, remove_change, &r, options, result);
}

// The image is built whole in memory and its room worked out there, before any file is made. The
// bytes stay local: result->image is left empty.
int disc_store_new(const std::string& path, int format, const disc_store_options& options, disc_result* result) {
    *result = disc_result{};
    std::vector<unsigned char> bytes;
    if (disc_new_image(format, &bytes) != 0)
        return fail(result, "no such disc format");
    std::string why;
    disc_room_of(bytes.data(), bytes.size(), &result->room, &why);
    const int status = create_new_image(path, bytes.data(), bytes.size(), options, &why);
    // create_new_image answers three ways: above 0 when the name is taken, below 0 for another
    // failure with its reason in why, and 0 when the file is made.
    if (status > 0)
        return fail(result, "a file of that name is there already", disc_name_taken);
    if (status < 0)
        return fail(result, why);
    return 0;
}
