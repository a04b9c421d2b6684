// The conversion over bytes in memory, for callers inside another program.
// Apart from convert.cpp so that the programs, which convert streams, do
// not carry it.
#include "tessly.h"

namespace {

void run_conversion(void* context, std::FILE* in, std::FILE* out) {
    convert_mda(in, out, *static_cast<const convert_flags*>(context));
}

} // namespace

int convert_mda_bytes(const unsigned char* data, std::size_t size, convert_flags flags, pm_bytes_result* result) {
    const int status = pm_run_on_bytes(run_conversion, &flags, data, size, result);
    release_conversion();
    conv.input = nullptr;
    return status;
}
