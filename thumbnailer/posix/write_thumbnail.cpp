// The thumbnail's file on POSIX systems: written under a temporary name in
// the output's folder and renamed when complete.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "maplib.h"
#include "thumbnail.h"

int write_thumbnail(const char* path, const thumbnail& t, std::string* message) {
    const std::string target = path;
    const std::size_t slash = target.rfind('/');
    std::string temporary = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
                            ".tessly-thumbnailer-XXXXXX";
    // mkstemp: a new file (O_EXCL), of this user alone until renamed.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *message = std::strerror(errno);
        return -1;
    }
    // The mode a new file would have had (0666 less the umask).
    const mode_t mask = umask(0);
    umask(mask);
    std::FILE* f = fchmod(fd, 0666 & ~mask) == 0 ? fdopen(fd, "wb") : nullptr;
    int error = f == nullptr ? errno : 0;
    if (f == nullptr)
        close(fd);
    else if (pm_writepng_grey(f, t.grey.data(), t.cols, t.rows) != 0)
        error = errno;
    if (f != nullptr && std::fclose(f) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(temporary.c_str(), path) != 0)
        error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        *message = std::strerror(error);
        return -1;
    }
    return 0;
}
