// tessly-disk's file operations on POSIX systems.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "image_hold.h"

namespace {

// Does the file and folder work of tessly-disk through POSIX calls, mostly returning 0, or -1 with
// the system's reason in *message. That reason comes from errno, so failed must run before another
// call can change it.
int failed(std::string* message) {
    *message = std::strerror(errno);
    return -1;
}

} // namespace

int make_folder(const std::string& path, int follow_link, std::string* message) {
    if (mkdir(path.c_str(), 0777) == 0)
        return 0;
    struct stat st;
    // errno is tested before stat or lstat can overwrite it. With lstat a link to a folder is seen
    // as a link and refused below.
    if (errno != EEXIST || (follow_link ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0)
        return failed(message);
    if (S_ISDIR(st.st_mode))
        return 0;
    *message = S_ISLNK(st.st_mode) ? "a link, not a folder" : std::strerror(EEXIST);
    return -1;
}

int write_new_file(const std::string& path, const std::vector<unsigned char>& bytes, std::string* message,
                   disc_temporary_note* note) {
    return write_new_bytes(path, bytes.data(), bytes.size(), nullptr, 0, note, message);
}

int rename_file(const std::string& from, const std::string& to, std::string* message) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : failed(message);
}

std::size_t regular_file_size(std::FILE* f) {
    struct stat st;
    // 0 stands for no known size: a pipe, a device, an empty file or a failed fstat.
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
