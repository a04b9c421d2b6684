// Streams over memory on POSIX systems: fmemopen and open_memstream.
#include <cstdlib>

#include "streams.h"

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
