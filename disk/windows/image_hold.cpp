// Disc image files changed safely, on Windows. MoveFileExW cannot replace
// a file that any handle holds open without sharing its deletion, the
// image's own handle included, so the lock is LockFileEx on a companion
// file, ".NAME.lock", which stays beside the image; the image's handle is
// closed before the new image, flushed (FlushFileBuffers), is moved into
// place with MOVEFILE_WRITE_THROUGH, and a move that a reader's handle
// refuses is tried again within the same wait.
#include <cerrno>
#include <cstring>
#include <windows.h>

#include "errors.h"
#include "image_hold.h"
#include "maplib.h"

namespace {

// Puts an image in place by writing a dot-named temporary beside it and then moving that over. An
// existing image goes through hold_image, which takes the lock and opens the file, then
// read_held_image, replace_held_image and at the end release_image, sharing one image_hold whose
// handles are -1 when closed. create_new_image takes no lock and refuses a name that exists.
// write_new_bytes does the writing for both and leaves the temporary's note set on success, so its
// caller clears the note once the file is moved or deleted.
int no_path(std::string* message) {
    *message = std::strerror(ENOMEM);
    return -1;
}

// The folder of `path`, ending in its separator ("" for none), and its
// last component.
void split_path(const std::string& path, std::string* folder, std::string* name) {
    // Either separator counts: "discs\a.img" gives "discs\" and "a.img", and joining the two gives
    // the path back.
    const std::size_t slash = path.find_last_of("/\\");
    *folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME" + `suffix` beside `path`.
std::string beside(const std::string& path, const std::string& suffix) {
    std::string folder, name;
    split_path(path, &folder, &name);
    return folder + "." + name + suffix;
}

// For process 1234, "discs/a.img" gives "discs/.a.img.1234.part". Programs running at once get
// different names, and the decimal number is what remove_stale_temporaries looks for.
std::string temporary_beside(const std::string& path) {
    std::string suffix = std::to_string(GetCurrentProcessId());
    suffix.insert(0, 1, '.');
    suffix += ".part";
    return beside(path, suffix);
}

} // namespace

int write_new_bytes(const std::string& path, const unsigned char* bytes, std::size_t size, const image_hold*,
                    int flush, disc_temporary_note* note, std::string* message) {
    const std::wstring wide = pm_long_path(path.c_str());
    if (wide.empty())
        return no_path(message);
    // Shared for deletion: a console handler may remove it (signals.h).
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return windows_failed(message);
    // Noted only once CREATE_NEW has succeeded, so the note never leads to the removal of a file
    // that was already there.
    disc_note_temporary(note, path);
    int status = 0;
    for (std::size_t done = 0; status == 0 && done < size;) {
        const std::size_t left = size - done;
        // WriteFile takes a 32-bit count, so 2.5 GiB goes as 1, 1 and 0.5 GiB; a short write just
        // moves done on by less.
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(h, bytes + done, chunk, &written, nullptr) || written == 0)
            status = windows_failed(message);
        done += written;
    }
    if (status == 0 && flush && !FlushFileBuffers(h))
        status = windows_failed(message);
    // The handle is closed after a failure too, but a failed close is reported only when nothing
    // failed earlier, so the first reason stays in *message.
    if (!CloseHandle(h) && status == 0)
        status = windows_failed(message);
    if (status != 0) {
        DeleteFileW(wide.c_str());
        disc_clear_temporary(note);
    }
    return status;
}

// On success h keeps both the lock and the open image until release_image. h->image must be -1 on
// entry, because failure paths here pass h to release_image, which closes any other value.
int hold_image(const std::string& path, const disc_store_options& options, image_hold* h, std::string* message,
               int* refusal) {
    h->start = std::chrono::steady_clock::now();
    h->target = path;
    const std::wstring wide = pm_long_path(path.c_str());
    const std::wstring lock = pm_long_path(beside(path, ".lock").c_str());
    if (wide.empty() || lock.empty())
        return no_path(message);
    // What cannot be replaced is refused before the lock file is made.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return windows_failed(message);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        *message = "not a regular file; the image is unchanged";
        return -1;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        *message = std::string(std::strerror(EACCES)) + "; the image is unchanged";
        return -1;
    }
    // Shared in full, so that rivals can open the lock file too and compete for the lock itself
    // instead of failing here.
    HANDLE l = CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (l == INVALID_HANDLE_VALUE)
        return windows_failed(message);
    h->lock = reinterpret_cast<std::intptr_t>(l);
    for (;;) {
        // The lock covers one byte at offset 0, which need not exist in the file; release_image
        // unlocks the same range. Failing at once instead of blocking leaves the length of the
        // wait to wait_a_moment.
        OVERLAPPED at = {};
        if (LockFileEx(l, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
            break;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            // The message comes first: it is made from the last error, which the calls in
            // release_image could replace.
            windows_failed(message);
            release_image(h);
            return -1;
        }
        if (wait_a_moment(h, options, "another program is changing the image", message) != 0) {
            *refusal = disc_busy;
            // The lock was never obtained, so there is nothing to unlock, only the handle to
            // close.
            CloseHandle(l);
            h->lock = -1;
            return -1;
        }
    }
    // Opened only under the lock: opened earlier, the handle could belong to an image that another
    // holder has since replaced.
    HANDLE image = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size = {};
    if (image == INVALID_HANDLE_VALUE || !GetFileSizeEx(image, &size)) {
        windows_failed(message);
        if (image != INVALID_HANDLE_VALUE)
            CloseHandle(image);
        release_image(h);
        return -1;
    }
    h->image = reinterpret_cast<std::intptr_t>(image);
    // A 32-bit size_t cannot hold every size: such a file is as large as any.
    h->size = static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX ? SIZE_MAX
                                                                         : static_cast<std::size_t>(size.QuadPart);
    return 0;
}

void remove_stale_temporaries(const image_hold& h) {
    const std::wstring pattern = pm_long_path(beside(h.target, ".*.part").c_str());
    if (pattern.empty())
        return;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // The pattern matches short (8.3) names too: each long name is checked
    // to be ".NAME.", digits and ".part".
    const std::size_t leaf = pattern.find_last_of(L'\\') + 1;
    // From ".a.img.*.part", dropping the 6 characters of "*.part" leaves ".a.img.". In a pattern
    // without a backslash, npos + 1 wraps to 0 and the leaf is the whole pattern.
    const std::wstring prefix = pattern.substr(leaf, pattern.size() - leaf - 6), suffix = L".part";
    do {
        const std::wstring n = found.cFileName;
        // The strict comparison asks for at least one character in the middle: ".a.img.77.part"
        // goes on to the digit check, ".a.img..part" does not.
        bool stale = n.size() > prefix.size() + suffix.size() && n.compare(0, prefix.size(), prefix) == 0 &&
                     n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
        for (std::size_t i = prefix.size(); stale && i < n.size() - suffix.size(); ++i)
            stale = n[i] >= L'0' && n[i] <= L'9';
        if (stale)
            DeleteFileW((pattern.substr(0, leaf) + n).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Reads on from the handle's position until capacity is full or the file ends. A file shorter than
// capacity is no error; *got tells how much came, and after a failed read it still counts the
// bytes before it.
int read_held_image(const image_hold& h, unsigned char* into, std::size_t capacity, std::size_t* got,
                    std::string* message) {
    HANDLE image = reinterpret_cast<HANDLE>(h.image);
    *got = 0;
    while (*got < capacity) {
        const std::size_t left = capacity - *got;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!ReadFile(image, into + *got, chunk, &n, nullptr))
            return windows_failed(message);
        if (n == 0)
            break;
        *got += n;
    }
    return 0;
}

// Needs the image still open in h. The lock stays held whatever the result, until release_image.
int replace_held_image(image_hold* h, const unsigned char* bytes, std::size_t size, const disc_store_options& options,
                       std::string* message, int* refusal) {
    const std::string temporary = temporary_beside(h->target);
    const std::wstring wide = pm_long_path(h->target.c_str());
    const std::wstring wide_temporary = pm_long_path(temporary.c_str());
    if (wide.empty() || wide_temporary.empty())
        return no_path(message);
    if (write_new_bytes(temporary, bytes, size, h, 1, options.note, message) != 0) {
        *message += "; the image is unchanged";
        return -1;
    }
    CloseHandle(reinterpret_cast<HANDLE>(h->image));
    // Marks the handle closed so that release_image does not close it again. From here on
    // read_held_image cannot be used with h, even if the move fails.
    h->image = -1;
    int status = 0;
    while (!MoveFileExW(wide_temporary.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        // The image found writable a moment ago: held open by a reader.
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION) {
            status = windows_failed(message);
            *message += "; the image is unchanged";
            break;
        }
        if (wait_a_moment(h, options, "another program has the image open", message) != 0) {
            *refusal = disc_busy;
            status = -1;
            break;
        }
    }
    if (status != 0)
        DeleteFileW(wide_temporary.c_str());
    // Cleared only after the temporary has been moved or its deletion tried, so that a console
    // handler running before this still knows its name.
    disc_clear_temporary(options.note);
    return status;
}

// The lock goes last, so the next holder does not meet this program's image handle. Both fields
// are -1 afterwards, so a second call does nothing.
void release_image(image_hold* h) {
    if (h->image != -1)
        CloseHandle(reinterpret_cast<HANDLE>(h->image));
    h->image = -1;
    if (h->lock != -1) {
        HANDLE l = reinterpret_cast<HANDLE>(h->lock);
        OVERLAPPED at = {};
        UnlockFileEx(l, 0, 1, 0, &at);
        CloseHandle(l);
    }
    h->lock = -1;
}

// Returns 0 when the image was made, 1 when the name is taken, with no reason put in *message, and
// -1 with a reason otherwise.
int create_new_image(const std::string& path, const unsigned char* bytes, std::size_t size,
                     const disc_store_options& options, std::string* message) {
    const std::wstring wide = pm_long_path(path.c_str());
    const std::string temporary = temporary_beside(path);
    const std::wstring wide_temporary = pm_long_path(temporary.c_str());
    if (wide.empty() || wide_temporary.empty())
        return no_path(message);
    // Checked early to spare writing a whole temporary for a name already in use, be it a file or
    // a folder.
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
        return 1;
    if (write_new_bytes(temporary, bytes, size, nullptr, 1, options.note, message) != 0)
        return -1;
    // Without MOVEFILE_REPLACE_EXISTING, a file made meantime is kept.
    int status = 0;
    if (!MoveFileExW(wide_temporary.c_str(), wide.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        status = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? 1 : windows_failed(message);
        DeleteFileW(wide_temporary.c_str());
    }
    disc_clear_temporary(options.note);
    return status;
}
