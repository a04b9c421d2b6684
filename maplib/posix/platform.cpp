// maplib's start-up, file and memory-stream code on POSIX systems.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "maplib.h"
#include "streams.h"

void pbm_init(int* argcP, char* argv[]) {
    if (*argcP < 1 || argv[0] == nullptr)
        return;
    const char* name = argv[0];
    for (const char* p = argv[0]; *p != '\0'; ++p)
        if (*p == '/' && p[1] != '\0')
            name = p + 1;
    if (*name != '\0')
        pm_set_program_name(name);
}

int pm_write_errno() {
    return errno;
}

std::FILE* pm_openr(const char* name) {
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr)
        pm_error("%s: %s\n", name, std::strerror(errno));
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

std::FILE* pm_open_input_bytes(const unsigned char* data, std::size_t size) {
    if (size != 0)
        return fmemopen(const_cast<unsigned char*>(data), size, "rb");
    // fmemopen wants at least one byte: no bytes at all is a one-byte
    // stream already read to its end.
    static unsigned char nothing[1];
    std::FILE* f = fmemopen(nothing, sizeof nothing, "rb");
    if (f != nullptr)
        std::fgetc(f);
    return f;
}

bool pm_open_output_bytes(pm_output_bytes* o) {
    o->f = open_memstream(&o->data, &o->size);
    return o->f != nullptr;
}

bool pm_close_output_bytes(pm_output_bytes* o, std::vector<unsigned char>* bytes) {
    const bool closed = std::fclose(o->f) == 0;
    if (closed && o->data != nullptr)
        bytes->assign(o->data, o->data + o->size);
    std::free(o->data);
    *o = pm_output_bytes{};
    return closed;
}
