// What every fuzz target provides: its outcome for one input, shared by
// libFuzzer's entry and the replay tool that runs corpora as tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Runs the target on one input. Returns 0, or -1 with the failure's message
// (a refusal of the input, not a fault) in `message`. A fault aborts.
int fuzz_outcome(const std::uint8_t* data, std::size_t size, char* message, std::size_t message_size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// The input as a stream (an empty one reads as /dev/null, since fmemopen
// wants a buffer), and a stream that takes any output. Abort on failure.
inline std::FILE* fuzz_input(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = size != 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
    if (f == nullptr)
        std::abort();
    return f;
}

inline std::FILE* fuzz_sink() {
    std::FILE* f = std::fopen("/dev/null", "wb");
    if (f == nullptr)
        std::abort();
    return f;
}
