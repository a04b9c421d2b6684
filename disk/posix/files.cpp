// tessly-disk's file operations on POSIX systems.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"

namespace {

int failed(std::string* message) {
    *message = std::strerror(errno);
    return -1;
}

// A temporary name in the folder of `path`: ".NAME.PID.part".
std::string temporary_beside(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + "." + path.substr(base) + "." + std::to_string(getpid()) + ".part";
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

int write_new_file(const std::string& path, const std::vector<unsigned char>& bytes, std::string* message) {
    return write_new_file(path, bytes.data(), bytes.size(), message);
}

int write_new_file(const std::string& path, const unsigned char* bytes, std::size_t size, std::string* message) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0)
        return failed(message);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            failed(message);
            close(fd);
            unlink(path.c_str());
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) {
        failed(message);
        unlink(path.c_str());
        return -1;
    }
    return 0;
}

int rename_file(const std::string& from, const std::string& to, std::string* message) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : failed(message);
}

int replace_whole_file(const std::string& path, const unsigned char* bytes, std::size_t size, std::string* message) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return failed(message);
    const std::string target = resolved;
    std::free(resolved);
    struct stat st;
    if (stat(target.c_str(), &st) != 0)
        return failed(message);
    if (!S_ISREG(st.st_mode)) {
        *message = "not a regular file";
        return -1;
    }
    // rename() would replace a file that its mode keeps from being written.
    if (access(target.c_str(), W_OK) != 0)
        return failed(message);
    const std::string temporary = temporary_beside(target);
    if (write_new_file(temporary, bytes, size, message) != 0)
        return -1;
    if (chmod(temporary.c_str(), st.st_mode & 07777) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0) {
        failed(message);
        unlink(temporary.c_str());
        return -1;
    }
    return 0;
}

int create_whole_file(const std::string& path, const std::vector<unsigned char>& bytes, std::string* message) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0)
        return 1;
    const std::string temporary = temporary_beside(path);
    if (write_new_file(temporary, bytes, message) != 0)
        return -1;
    // link() never takes the place of a file, even one made meantime.
    int status = 0;
    if (link(temporary.c_str(), path.c_str()) != 0) {
        if (errno == EEXIST)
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
    return status;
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
