// The conversion over bytes in memory, for callers inside another program.
// Apart from convert.cpp so that the programs, which convert streams, do
// not carry it.
#include "tessly.h"

namespace {

struct request {
    convert_flags flags;
    std::uint64_t max_pixels;
};

void run_conversion(void* context, std::FILE* in, std::FILE* out) {
    const request* r = static_cast<const request*>(context);
    convert_mda(in, out, r->flags, r->max_pixels);
}

void run_check(void*, std::FILE* in, std::FILE*) {
    check_mda(in);
}

} // namespace

int convert_mda_bytes(const unsigned char* data, std::size_t size, convert_flags flags, std::uint64_t max_pixels,
                      pm_bytes_result* result) {
    request r{flags, max_pixels};
    const int status = pm_run_on_bytes(run_conversion, &r, data, size, result);
    release_conversion();
    conv.input = nullptr;
    return status;
}

int check_mda_bytes(const unsigned char* data, std::size_t size, pm_bytes_result* result) {
    const int status = pm_run_on_bytes(run_check, nullptr, data, size, result);
    conv.input = nullptr;
    return status;
}
