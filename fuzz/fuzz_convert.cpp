// Fuzz target: the whole conversion on arbitrary bytes.
//
// The input is an MDA file; the low three bits of byte 4 (inside the part
// of the header that tessly never examines) choose -a, -d and -i.
#include "fuzz_target.h"
#include "tessly.h"

namespace {

// The harness caps the plane at 256 KiB (256 Ki pixels, which still admits
// the widest row), so that huge but legal headers whose bodies fill
// gigabytes are refused as out of memory rather than slowing every run.
// The program has no such cap.
constexpr std::size_t harness_plane_limit = std::size_t{1} << 18;

} // namespace

int fuzz_outcome(const std::uint8_t* data, std::size_t size, char* message, std::size_t message_size) {
    convert_flags flags{};
    if (size > 4) {
        flags.ascii_output = data[4] & 1;
        flags.double_height = (data[4] >> 1) & 1;
        flags.invert_colours = (data[4] >> 2) & 1;
    }
    max_plane_bytes = harness_plane_limit;
    return run_entry(convert_mda_bytes, data, size, flags, message, message_size);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char message[256];
    fuzz_outcome(data, size, message, sizeof message);
    return 0;
}
