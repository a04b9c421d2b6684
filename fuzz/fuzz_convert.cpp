// Fuzz target: the whole conversion on arbitrary bytes.
//
// The input is an MDA file; the low three bits of byte 4 (inside the part
// of the header that tessly never examines) choose -a, -d and -i.
#include "fuzz_target.h"
#include "tessly.h"

namespace {

// The harness takes pictures of at most 256 Ki pixels (which still admits
// the widest row), as a batch caller takes at most its pixel limit, so that
// huge but legal headers whose bodies fill gigabytes are refused at once
// rather than slowing every run.
constexpr std::uint64_t harness_max_pixels = std::uint64_t{1} << 18;

int convert_within_limit(const unsigned char* data, std::size_t size, convert_flags flags, pm_bytes_result* result) {
    return convert_mda_bytes(data, size, flags, harness_max_pixels, result);
}

} // namespace

int fuzz_outcome(const std::uint8_t* data, std::size_t size, char* message, std::size_t message_size) {
    convert_flags flags{};
    if (size > 4) {
        flags.ascii_output = data[4] & 1;
        flags.double_height = (data[4] >> 1) & 1;
        flags.invert_colours = (data[4] >> 2) & 1;
    }
    return run_entry(convert_within_limit, data, size, flags, message, message_size);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char message[256];
    fuzz_outcome(data, size, message, sizeof message);
    return 0;
}
