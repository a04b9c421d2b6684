// Streams over memory for pm_run_on_bytes, which each system makes its
// own way (posix/, windows/).
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

// A stream that reads the `size` bytes at `data`, and nothing when size is
// 0; null when it cannot be made.
std::FILE* pm_open_input_bytes(const unsigned char* data, std::size_t size);

// A stream that gathers what is written to it.
struct pm_output_bytes {
    std::FILE* f = nullptr;
    char* data = nullptr; // where the system keeps the bytes, if in memory
    std::size_t size = 0;
};

// Opens o->f; false when it cannot.
bool pm_open_output_bytes(pm_output_bytes* o);

// Closes o->f and hands over what was written; false when that fails.
bool pm_close_output_bytes(pm_output_bytes* o, std::vector<unsigned char>* bytes);
