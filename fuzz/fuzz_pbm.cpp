// Fuzz target: the PBM reader and the encoder on arbitrary bytes.
//
// The low three bits of the first byte choose -2, -d and -i; the rest is
// the PBM input.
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
    return run_entry(encode_pbm_bytes, data, size, flags, message, message_size);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char message[256];
    fuzz_outcome(data, size, message, sizeof message);
    return 0;
}
