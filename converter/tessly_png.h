// The conversion to PNG: the same header, plane and decoders as tessly,
// and the plane written as a 1-bit greyscale PNG image, whose pHYs chunk
// records the PCW's tall pixels unless -d made them square. Linked by the
// programs that write PNG (tessly-png, tessly-disk); needs zlib.
#pragma once

#include "tessly.h"

// Converts the MDA file on `in` into a PNG image on `out` (-d and -i as
// for tessly, and the pixel limit; ascii_output has no effect). A picture
// with no rows, which PNG cannot hold, is refused. Every failure is
// reported through pm_error.
void convert_mda_png(std::FILE* in, std::FILE* out, convert_flags flags, std::uint64_t max_pixels);

// convert_mda_png over bytes in memory, as convert_mda_bytes.
int convert_mda_png_bytes(const unsigned char* data, std::size_t size, convert_flags flags,
                          std::uint64_t max_pixels, pm_bytes_result* result);
