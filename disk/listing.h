// The listing: one line per file, and what it says about pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cpm.h"

// Enough of a file to describe a picture: its header and dimensions.
constexpr std::size_t listing_head_bytes = 132;

// Whether a file whose first bytes are `head` (n of them) is an MDA or MDP
// picture: it begins ".MDA" or ".MDP".
bool is_picture(const unsigned char* head, std::size_t n);

// Whether tessly-disk -c takes the file as a picture: it begins ".MDA" or
// ".MDP"; or its first bytes cannot be read and its type is MDA or MDP (it
// may be a picture; converting it says what is wrong). A damaged file of
// another type is no picture.
bool taken_as_picture(const cpm_disk& disk, const cpm_file& file);

// What the first bytes of a picture say: "picture 720 x 256 pixels, byte
// runs", or what is wrong with its header. Empty for a file that is no
// picture.
std::string describe_picture(const unsigned char* head, std::size_t n);

// The listing's line for a file, without a newline: "U:NAME.TYP", the size
// in bytes, and then for a picture its description, and "past the pixel
// limit" when its pixels (8W x H) are more than max_pixels (0: no limit),
// and for a damaged file "damaged: " and its problem. A picture is checked
// whole, its data read as a conversion reads it (check_mda) but with no
// plane: the listing costs no memory for it, whatever its header claims.
// *damage is what keeps the file from being read or converted at all, or
// empty: the file's problem, or for a picture that no conversion can read
// (its header or its data cut short, dimensions no picture has) what is
// wrong with it. A picture past the pixel limit is not damaged.
std::string listing_line(const cpm_disk& disk, const cpm_file& file, std::uint64_t max_pixels,
                         std::string* damage);
