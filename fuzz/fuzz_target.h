// What every fuzz target provides: its outcome for one input, shared by
// libFuzzer's entry and the replay tool that runs corpora as tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "maplib.h"

// Runs the target on one input. Returns 0, or -1 with the failure's message
// (a refusal of the input, not a fault) in `message`. A fault aborts.
int fuzz_outcome(const std::uint8_t* data, std::size_t size, char* message, std::size_t message_size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Runs an entry over bytes (convert_mda_bytes, encode_pbm_bytes) on the
// input; returns its result, with its message in `message`.
template <typename Flags>
int run_entry(int (*entry)(const unsigned char*, std::size_t, Flags, pm_bytes_result*), const std::uint8_t* data,
              std::size_t size, Flags flags, char* message, std::size_t message_size) {
    pm_bytes_result result;
    const int status = entry(data, size, flags, &result);
    if (status != 0 && message != nullptr)
        std::snprintf(message, message_size, "%s", result.message.c_str());
    return status;
}
