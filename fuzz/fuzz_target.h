// What every fuzz target provides: its outcome for one input, shared by
// libFuzzer's entry and the replay tool that runs corpora as tests.
#pragma once

#include <cstddef>
#include <cstdint>

// Runs the target on one input. Returns 0, or -1 with the failure's message
// (a refusal of the input, not a fault) in `message`. A fault aborts.
int fuzz_outcome(const std::uint8_t* data, std::size_t size, char* message, std::size_t message_size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
