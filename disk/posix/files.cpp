// tessly-disk's file operations on POSIX systems.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disc_store.h"
#include "files.h"

namespace {

int failed(std::string* message) {
    *message = std::strerror(errno);
    return -1;
}

} // namespace

int make_folder(const std::string& path, int follow_link, std::string* message) {
    if (mkdir(path.c_str(), 0777) == 0)
        return 0;
    struct stat st;
    if (errno != EEXIST || (follow_link ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0)
        return failed(message);
    if (S_ISDIR(st.st_mode))
        return 0;
    *message = S_ISLNK(st.st_mode) ? "a link, not a folder" : std::strerror(EEXIST);
    return -1;
}

int write_new_file(const std::string& path, const std::vector<unsigned char>& bytes, std::string* message,
                   disc_temporary_note* note) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return failed(message);
    disc_note_temporary(note, path);
    std::size_t done = 0;
    int status = 0;
    while (done < bytes.size() && status == 0) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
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
    if (close(fd) != 0 && status == 0)
        status = failed(message);
    if (status != 0) {
        unlink(path.c_str());
        disc_clear_temporary(note);
    }
    return status;
}

int rename_file(const std::string& from, const std::string& to, std::string* message) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : failed(message);
}

std::size_t regular_file_size(std::FILE* f) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return 0;
    return static_cast<std::size_t>(st.st_size);
}

void remove_file(const std::string& path) {
    unlink(path.c_str());
}

unsigned long process_number() {
    return static_cast<unsigned long>(getpid());
}
