// The fuzz target's conversion, shared with the replay tool.
#pragma once

#include <cstddef>
#include <cstdint>

enum { convert_ok = 0, convert_failed = 1, convert_too_large = 2 };

// Converts one input as the fuzz target does. Returns convert_ok,
// convert_failed (with pm_error's message copied into `message`, if given)
// or convert_too_large (over the harness's plane cap; not converted).
int convert_for_fuzzing(const std::uint8_t* data, std::size_t size, char* message, std::size_t message_size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
