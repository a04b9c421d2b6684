// tessly: the program converter/main.cpp is, and its conversion, to PBM.
#include "options.h"

const int this_program = program_tessly;

void convert_stream(std::FILE* in, std::FILE* out, convert_flags flags, std::uint64_t max_pixels) {
    convert_mda(in, out, flags, max_pixels);
}
