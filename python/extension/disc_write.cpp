// Disc images made and changed for the package, through disc_store.h.
#include "disc_write.h"

#include <mutex>

#include "cpm.h"
#include "disc_names.h"
#include "disc_store.h"
#include "maplib.h"
#include "runs.h"

namespace {

// New images are made one at a time in this process: the store names its
// temporary file after the image and the process, so two threads making
// the same image at once would meet on that name rather than on the
// image's; one after the other, the second finds the name taken.
std::mutex new_lock;

int refuse(disc_result* result, const std::string& message, int refusal) {
    result->message = message;
    result->refusal = refusal;
    return -1;
}

template <typename Body>
struct caught_call {
    Body* body;
    int status;
};

// Runs `body` (which returns 0 or -1, as the store does) inside the caught
// run: pm_error and memory that runs out become a refusal.
template <typename Body>
int caught(Body body, disc_result* result) {
    caught_call<Body> call{&body, -1};
    char message[256] = "";
    int run = -1;
    try {
        run = pm_run_caught(
            [](void* context) {
                caught_call<Body>* c = static_cast<caught_call<Body>*>(context);
                c->status = (*c->body)();
            },
            &call, message, sizeof message);
    } catch (...) {
        // std::bad_alloc; the store has released the image and its
        // temporary file on its way out.
        return refuse(result, "not enough memory to change the disc; the image is unchanged", disc_refused);
    }
    if (run != 0)
        return refuse(result, pm_message_line(message), disc_refused);
    return call.status;
}

// The words that say how to go past a refusal, in the package's terms
// where tessly-disk names its options.
void add_way_round(disc_result* result, int refusal, const char* words) {
    if (result->refusal == refusal)
        result->message += words;
}

// The files with their names checked and put in upper case, before the
// image is touched: -1 with disc_bad_name.
int checked_files(const std::vector<disc_given_file>& given, int user, std::vector<disc_file>* files,
                  disc_result* result) {
    if (user < 0 || user > cpm_max_user)
        return refuse(result, "user area " + std::to_string(user) + "; the areas are 0 to 15", disc_bad_name);
    for (const disc_given_file& g : given) {
        disc_target t;
        std::string why;
        if (disc_name_of(g.name, user, &t, &why) != 0)
            return refuse(result, g.name + ": " + why, disc_bad_name);
        for (const disc_file& f : *files)
            if (f.user == t.user && f.name == t.name)
                return refuse(result, disc_shown_name(t.user, t.name) + " is named twice", disc_bad_name);
        disc_file f;
        f.user = t.user;
        f.name = t.name;
        f.data = g.data;
        f.size = g.size;
        files->push_back(f);
    }
    return 0;
}

int ask(void* keep_waiting) {
    const disc_keep_waiting* hook = static_cast<const disc_keep_waiting*>(keep_waiting);
    return *hook == nullptr || (*hook)() != 0;
}

// The store's options for the package: no signal note, no words while
// waiting, and the wait asked for, for as long as *keep_waiting says.
disc_store_options waiting_up_to(int wait_ms, const disc_keep_waiting* keep_waiting) {
    disc_store_options options;
    options.wait_ms = wait_ms;
    options.keep_waiting = ask;
    options.keep_waiting_context = const_cast<disc_keep_waiting*>(keep_waiting);
    return options;
}

} // namespace

int disc_write_new(const std::string& path, int format, disc_result* result) {
    *result = disc_result{};
    const int status = caught(
        [&] {
            const std::lock_guard<std::mutex> hold(new_lock);
            return disc_store_new(path, format, disc_store_options{}, result);
        },
        result);
    add_way_round(result, disc_name_taken, "; Disc.new makes a new image and replaces none");
    return status;
}

int disc_write_put(const std::string& path, const std::vector<disc_given_file>& files, int user, int replace,
                   const cpm_clock& now, int wait_ms, disc_keep_waiting keep_waiting, disc_result* result) {
    *result = disc_result{};
    const int status = caught(
        [&] {
            std::vector<disc_file> checked;
            if (checked_files(files, user, &checked, result) != 0)
                return -1;
            return disc_store_put(path, checked, replace, now, waiting_up_to(wait_ms, &keep_waiting), result);
        },
        result);
    add_way_round(result, disc_name_taken, "; replace=True replaces it");
    return status;
}

int disc_write_remove(const std::string& path, const std::vector<std::string>& names, int force, int wait_ms,
                      disc_keep_waiting keep_waiting, disc_result* result) {
    *result = disc_result{};
    const int status = caught(
        [&] { return disc_store_remove(path, names, force, waiting_up_to(wait_ms, &keep_waiting), result); }, result);
    add_way_round(result, disc_read_only, "; force=True removes it");
    return status;
}

int disc_room_left(const unsigned char* image, std::size_t size, disc_room* room, std::string* words) {
    disc_result result;
    const int status = caught([&] { return disc_room_of(image, size, room, &result.message); }, &result);
    if (status == 0)
        *words = disc_room_words(*room);
    return status;
}
