// disc_store.h's Windows code, checked under Wine in a scratch folder (the
// current one): the lock on ".NAME.lock", a wait that runs out while
// another handle holds that lock or a reader holds the image open, a
// replace that waits for a reader to close the image, writers in threads
// of one process, and temporary files a killed writer left. Prints one line
// per case and exits with 1 when any fails.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

#include "cpm.h"
#include "disc_store.h"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    failures += !ok;
}

std::vector<unsigned char> read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const char* name, const std::vector<unsigned char>& b) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool exists(const char* name) {
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
}

// The names of the files on the disc in `image`, "U:NAME" with spaces.
std::string names_on(const char* image) {
    const std::vector<unsigned char> b = read_file(image);
    cpm_disk disk;
    std::string why, names;
    if (cpm_open(b.data(), b.size(), &disk, &why) != 0)
        return "(" + why + ")";
    for (const cpm_file& f : disk.files) {
        if (!names.empty())
            names += ' ';
        names += cpm_shown_name(f);
    }
    return names;
}

// Any ".DISC.DSK.<digits>.part" in the folder.
bool temporary_left() {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(".DISC.DSK.*.part", &found);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FindClose(h);
    return true;
}

const cpm_clock noon = {2026, 12, 16, 12, 0};
const std::vector<unsigned char> small(100, 'x');

int put(const char* name, int wait_ms, disc_result* r) {
    disc_store_options o;
    o.wait_ms = wait_ms;
    return disc_store_put("DISC.DSK", {disc_file{0, name, small.data(), small.size()}}, 0, noon, o, r);
}

} // namespace

int main() {
    std::vector<unsigned char> blank;
    disc_new_image(disc_pcw180, &blank);
    write_file("DISC.DSK", blank);
    disc_result r;

    int status = put("FIRST", 1000, &r);
    check(status == 0 && names_on("DISC.DSK") == "0:FIRST", "a write " + r.message);
    const DWORD lock_attributes = GetFileAttributesA(".DISC.DSK.lock");
    check(lock_attributes != INVALID_FILE_ATTRIBUTES && (lock_attributes & FILE_ATTRIBUTE_HIDDEN),
          "the lock file .DISC.DSK.lock stays beside the image, hidden");

    // Another writer's lock: the wait runs out, nothing changes.
    std::vector<unsigned char> before = read_file("DISC.DSK");
    HANDLE lock = CreateFileA(".DISC.DSK.lock", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    OVERLAPPED at = {};
    check(lock != INVALID_HANDLE_VALUE && LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at),
          "another handle locks .DISC.DSK.lock");
    status = put("SECOND", 300, &r);
    check(status == -1 && r.refusal == disc_busy &&
              r.message == "gave up waiting after 300 ms: another program is changing the image; the image is "
                           "unchanged",
          "a lock held elsewhere: " + r.message);
    check(read_file("DISC.DSK") == before && !temporary_left(), "the image unchanged, no temporary file");
    UnlockFileEx(lock, 0, 1, 0, &at);
    CloseHandle(lock);

    // A reader that holds the image open, as fopen does (no delete
    // sharing): the move waits for it, then gives up.
    HANDLE reader = CreateFileA("DISC.DSK", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    status = put("SECOND", 300, &r);
    check(status == -1 && r.refusal == disc_busy &&
              r.message == "gave up waiting after 300 ms: another program has the image open; the image is "
                           "unchanged",
          "a reader holding the image open: " + r.message);
    check(read_file("DISC.DSK") == before && !temporary_left(), "the image unchanged, no temporary file");
    // The reader closes it within the wait: the write goes through.
    std::thread closer([reader] {
        Sleep(300);
        CloseHandle(reader);
    });
    status = put("SECOND", 10000, &r);
    check(status == 0 && names_on("DISC.DSK") == "0:FIRST 0:SECOND",
          "a reader that closes the image within the wait " + r.message);
    closer.join();

    // Writers in threads of one process take turns.
    std::vector<std::thread> writers;
    std::vector<int> statuses(6, -2);
    for (int i = 0; i < 6; ++i)
        writers.emplace_back([i, &statuses] {
            disc_result mine;
            std::string name = std::to_string(i);
            name.insert(0, 1, 'T');
            statuses[static_cast<std::size_t>(i)] = put(name.c_str(), 30000, &mine);
        });
    for (std::thread& t : writers)
        t.join();
    bool all = true;
    for (int s : statuses)
        all = all && s == 0;
    check(all && names_on("DISC.DSK") == "0:FIRST 0:SECOND 0:T0 0:T1 0:T2 0:T3 0:T4 0:T5",
          "6 writers in threads: " + names_on("DISC.DSK"));

    // Temporary files of killed writers go; others stay.
    write_file(".DISC.DSK.4242.part", small);
    write_file(".DISC.DSK.42x.part", small);
    write_file(".OTHER.DSK.42.part", small);
    status = disc_store_remove("DISC.DSK", {"T5"}, 0, {}, &r);
    check(status == 0 && !exists(".DISC.DSK.4242.part") &&
              exists(".DISC.DSK.42x.part") && exists(".OTHER.DSK.42.part"),
          "a killed writer's temporary file removed by the next writer, and nothing else");

    // A read-only image, a missing one: refused before any lock file is made.
    SetFileAttributesA("DISC.DSK", FILE_ATTRIBUTE_READONLY);
    status = put("THIRD", 300, &r);
    check(status == -1 && r.message == "Permission denied; the image is unchanged",
          "a read-only image: " + r.message);
    SetFileAttributesA("DISC.DSK", FILE_ATTRIBUTE_NORMAL);
    status = disc_store_remove("NONE.DSK", {"A"}, 0, {}, &r);
    check(status == -1 && r.message == "No such file or directory" &&
              !exists(".NONE.DSK.lock"),
          "a missing image, no lock file made: " + r.message);
    return failures == 0 ? 0 : 1;
}
