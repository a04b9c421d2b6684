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

// Runs an in-process entry (convert_mda_in_process, encode_pbm_in_process)
// on the input as a stream, its output thrown away; returns its result.
// An empty input reads as /dev/null, since fmemopen wants a buffer.
template <typename Flags>
int run_entry(int (*entry)(std::FILE*, std::FILE*, Flags, char*, std::size_t), const std::uint8_t* data,
              std::size_t size, Flags flags, char* message, std::size_t message_size) {
    std::FILE* in = size != 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
    std::FILE* out = std::fopen("/dev/null", "wb");
    if (in == nullptr || out == nullptr)
        std::abort();
    const int result = entry(in, out, flags, message, message_size);
    std::fclose(in);
    std::fclose(out);
    return result;
}
