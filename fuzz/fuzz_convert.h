// The fuzz target's conversion, shared with the replay tool.
#pragma once

#include <cstddef>
#include <cstdint>

// Converts one input as the fuzz target does. Returns 0, or -1 with the
// failure's message copied into `message`.
int convert_for_fuzzing(const std::uint8_t* data, std::size_t size, char* message, std::size_t message_size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
