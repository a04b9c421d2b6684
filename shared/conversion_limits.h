// The limits that bound what one run converts, shared by every program and
// face: a picture's pixels, and a batch's output.
#pragma once

#include <cstdint>
#include <string>

// The per-picture pixel limit of the faces that convert many pictures in
// one run (tessly-disk, the page): 2^26 pixels (64 Mi, a plane of 64 MiB).
// The largest picture a Microdesign file realistically holds is an area of
// 720 x 8192 pixels, shown with -d as 720 x 16384: 11.8 M pixels. The
// limit is over five times that, and refuses at once the pictures of
// gigapixels that a header of a few bytes can claim.
constexpr std::uint64_t batch_max_pixels = std::uint64_t{1} << 26;

// The output budget of one tessly-disk -c run: 1 GiB. Even a 720K disc full
// of the largest areas, each blank and so as small as such a file can be
// (about 9 KB), holds about 70 of them: about 850 MB as plain PBM with -d,
// the largest form.
constexpr std::uint64_t batch_max_output = std::uint64_t{1} << 30;

// The environment variable that sets a pixel limit for every program.
constexpr char max_pixels_variable[] = "TESSLY_MAX_PIXELS";

// The pixel limit TESSLY_MAX_PIXELS sets: a whole number of pixels, 0 for
// none. Returns 1 with *max_pixels when it is set, 0 when it is unset or
// empty (*max_pixels left alone), or -1 with a message (no newline) when
// its value is no such number.
int max_pixels_from_environment(std::uint64_t* max_pixels, std::string* message);
