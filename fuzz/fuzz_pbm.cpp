// Fuzz target: the PBM reader and the encoder on arbitrary bytes.
//
// The low three bits of the first byte choose -2, -d and -i; the rest is
// the PBM input.
#include <cstdio>
#include <cstdlib>

#include "encoder.h"
#include "fuzz_target.h"

int fuzz_outcome(const std::uint8_t* data, std::size_t size, char* message, std::size_t message_size) {
    encode_flags flags{};
    if (size > 0) {
        flags.byte_runs = data[0] & 1;
        flags.doubled = (data[0] >> 1) & 1;
        flags.inverted = (data[0] >> 2) & 1;
        ++data;
        --size;
    }
    std::FILE* in = size != 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
    std::FILE* out = std::fopen("/dev/null", "wb");
    if (in == nullptr || out == nullptr)
        std::abort();
    const int result = encode_pbm_in_process(in, out, flags, message, message_size);
    std::fclose(in);
    std::fclose(out);
    return result;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char message[256];
    fuzz_outcome(data, size, message, sizeof message);
    return 0;
}
