// tessly-png: the program converter/main.cpp is, and its conversion, to a
// 1-bit greyscale PNG image (-a has no effect).
#include "options.h"
#include "tessly_png.h"

const int this_program = program_png;

void convert_stream(std::FILE* in, std::FILE* out, convert_flags flags, std::uint64_t max_pixels) {
    convert_mda_png(in, out, flags, max_pixels);
}
