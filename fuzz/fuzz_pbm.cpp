// Fuzz target: the portable-map readers (PBM, PGM, PPM, PAM), the
// dithering and the encoder on arbitrary bytes.
//
// The first byte chooses the options: bit 0 -2, bit 1 -d, bit 2 -i, bit 3
// -s, bits 4 and 5 the dithering (floyd-steinberg, atkinson, ordered,
// threshold), bits 6 and 7 the threshold (50, 0, 100 or 33). The rest is
// the image.
#include "encoder.h"
#include "fuzz_target.h"

int fuzz_outcome(const std::uint8_t* data, std::size_t size, char* message, std::size_t message_size) {
    encode_flags flags{};
    if (size > 0) {
        static constexpr int thresholds[] = {50, 0, 100, 33};
        flags.byte_runs = data[0] & 1;
        flags.doubled = (data[0] >> 1) & 1;
        flags.inverted = (data[0] >> 2) & 1;
        flags.squash = (data[0] >> 3) & 1;
        flags.dither = (data[0] >> 4) & 3;
        flags.threshold = thresholds[data[0] >> 6];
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
