// maplib's start-up, file and memory-stream code on POSIX systems.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "maplib.h"

// Takes the program's name from the last part of argv[0]: "/usr/bin/x" gives "x".
void pbm_init(int* argcP, char* argv[]) {
    if (*argcP < 1 || argv[0] == nullptr)
        return;
    const char* name = argv[0];
    // A slash at the very end starts no new part, so the name never becomes empty that way.
    for (const char* p = argv[0]; *p != '\0'; ++p)
        if (*p == '/' && p[1] != '\0')
            name = p + 1;
    if (*name != '\0')
        pm_set_program_name(name);
}

// Call it right after the failure, before another call changes errno.
int pm_write_errno() {
    return errno;
}

std::FILE* pm_openr(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr)
        pm_error("%s: %s\n", name, std::strerror(errno));
    // Opening a directory for reading can succeed, so it is turned away here.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        pm_error("%s: %s\n", name, std::strerror(EISDIR));
    }
    return f;
}

void pm_close(std::FILE* f) {
    std::fclose(f);
}
