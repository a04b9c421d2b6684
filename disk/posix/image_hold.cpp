// Disc image files changed safely, on POSIX systems: flock() on the image
// itself, the new image flushed (fsync) before it is renamed into place,
// and its folder flushed after.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image_hold.h"

namespace {

int failed(std::string* message) {
    *message = std::strerror(errno);
    return -1;
}

// The folder and the name of `path` ("dir/NAME", "NAME", "/NAME").
void split_path(const std::string& path, std::string* folder, std::string* name) {
    const std::size_t slash = path.rfind('/');
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary name beside `path`: ".NAME.PID.part".
std::string temporary_beside(const std::string& path) {
    std::string folder, name;
    split_path(path, &folder, &name);
    return (path.find('/') == std::string::npos ? "" : folder + (folder == "/" ? "" : "/")) + "." + name + "." +
           std::to_string(getpid()) + ".part";
}

// Flushes the folder, so that the name just given in it lasts. A file
// system that cannot flush a folder says EINVAL: nothing more can be done.
int flush_folder(const std::string& folder, std::string* message) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failed(message);
    const int status = fsync(fd) == 0 || errno == EINVAL ? 0 : failed(message);
    close(fd);
    return status;
}

} // namespace

int write_new_bytes(const std::string& path, const unsigned char* bytes, std::size_t size, const image_hold* like,
                    int flush, disc_temporary_note* note, std::string* message) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, like ? 0600 : 0666);
    if (fd < 0)
        return failed(message);
    disc_note_temporary(note, path);
    int status = 0;
    if (like != nullptr) {
        // The owner and group, where this process may give them (as root;
        // else the group, where it is one of the process's).
        if (fchown(fd, static_cast<uid_t>(like->owner), static_cast<gid_t>(like->group)) != 0 &&
            fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(like->group)) != 0) {
            // Neither: the new image is the process's own, as any file it makes.
        }
        // After the owner, which may clear the set-ID bits.
        if (fchmod(fd, static_cast<mode_t>(like->mode & 07777)) != 0)
            status = failed(message);
    }
    for (std::size_t done = 0; status == 0 && done < size;) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            status = failed(message);
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (status == 0 && flush && fsync(fd) != 0)
        status = failed(message);
    if (close(fd) != 0 && status == 0)
        status = failed(message);
    if (status != 0) {
        unlink(path.c_str());
        disc_clear_temporary(note);
    }
    return status;
}

int hold_image(const std::string& path, const disc_store_options& options, image_hold* h, std::string* message,
               int* refusal) {
    h->start = std::chrono::steady_clock::now();
    for (;;) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr)
            return failed(message);
        h->target = resolved;
        std::free(resolved);
        // Not blocked by a named pipe, which is refused below.
        const int fd = open(h->target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return failed(message);
        struct stat st;
        int status = fstat(fd, &st) == 0 ? 0 : failed(message);
        if (status == 0 && !S_ISREG(st.st_mode)) {
            *message = "not a regular file; the image is unchanged";
            status = -1;
        }
        // rename() would replace a file that its mode keeps from being
        // written.
        if (status == 0 && access(h->target.c_str(), W_OK) != 0) {
            status = failed(message);
            *message += "; the image is unchanged";
        }
        while (status == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                status = failed(message);
            } else if (wait_a_moment(h, options, "another program is changing the image", message) != 0) {
                *refusal = disc_busy;
                status = -1;
            }
        }
        if (status != 0) {
            close(fd);
            return -1;
        }
        // The writer that held the lock before may have put a new image in
        // place of the one locked: that one is locked in turn.
        struct stat named;
        if (fstat(fd, &st) == 0 && stat(h->target.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
            named.st_ino == st.st_ino) {
            h->image = fd;
            h->size = static_cast<std::size_t>(st.st_size);
            h->mode = st.st_mode;
            h->owner = st.st_uid;
            h->group = st.st_gid;
            return 0;
        }
        close(fd);
    }
}

void remove_stale_temporaries(const image_hold& h) {
    std::string folder, name;
    split_path(h.target, &folder, &name);
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        return;
    const std::string prefix = "." + name + ".", suffix = ".part";
    while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() <= prefix.size() + suffix.size() || n.compare(0, prefix.size(), prefix) != 0 ||
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits = n.substr(prefix.size(), n.size() - prefix.size() - suffix.size());
        if (digits.find_first_not_of("0123456789") == std::string::npos)
            unlinkat(dirfd(d), n.c_str(), 0);
    }
    closedir(d);
}

int read_held_image(const image_hold& h, unsigned char* into, std::size_t capacity, std::size_t* got,
                    std::string* message) {
    const int fd = static_cast<int>(h.image);
    *got = 0;
    while (*got < capacity) {
        const ssize_t n = pread(fd, into + *got, capacity - *got, static_cast<off_t>(*got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(message);
        if (n == 0)
            break;
        *got += static_cast<std::size_t>(n);
    }
    return 0;
}

int replace_held_image(image_hold* h, const unsigned char* bytes, std::size_t size, const disc_store_options& options,
                       std::string* message, int*) {
    // Every name made before the temporary file, so that no allocation
    // can fail while it stands.
    const std::string temporary = temporary_beside(h->target);
    std::string folder, name;
    split_path(h->target, &folder, &name);
    if (write_new_bytes(temporary, bytes, size, h, 1, options.note, message) != 0) {
        *message += "; the image is unchanged";
        return -1;
    }
    if (std::rename(temporary.c_str(), h->target.c_str()) != 0) {
        failed(message);
        unlink(temporary.c_str());
        disc_clear_temporary(options.note);
        *message += "; the image is unchanged";
        return -1;
    }
    disc_clear_temporary(options.note);
    if (flush_folder(folder, message) != 0) {
        *message = "the new image is in place, but its folder could not be flushed (" + *message + ")";
        return -1;
    }
    return 0;
}

void release_image(image_hold* h) {
    if (h->image >= 0)
        close(static_cast<int>(h->image));
    h->image = -1;
}

int create_new_image(const std::string& path, const unsigned char* bytes, std::size_t size,
                     const disc_store_options& options, std::string* message) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
        return 1;
    const std::string temporary = temporary_beside(path);
    if (write_new_bytes(temporary, bytes, size, nullptr, 1, options.note, message) != 0)
        return -1;
    // link() never takes the place of a file, even one made meantime.
    int status = 0;
    if (link(temporary.c_str(), path.c_str()) != 0) {
        // A writer that locked an image made meantime under the name took
        // this temporary file for one a killed writer left.
        if (errno == EEXIST || (errno == ENOENT && lstat(path.c_str(), &st) == 0))
            status = 1;
        else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOTSUP || errno == ENOSYS || errno == EMLINK)
            // A file system without hard links: the name was free just now.
            status = lstat(path.c_str(), &st) == 0                         ? 1
                     : std::rename(temporary.c_str(), path.c_str()) == 0 ? 0
                                                                         : failed(message);
        else
            status = failed(message);
    }
    unlink(temporary.c_str());
    disc_clear_temporary(options.note);
    std::string folder, name;
    split_path(path, &folder, &name);
    if (status == 0 && flush_folder(folder, message) != 0) {
        *message = "the new image is in place, but its folder could not be flushed (" + *message + ")";
        return -1;
    }
    return status;
}
