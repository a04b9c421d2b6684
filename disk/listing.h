// The listing: one line per file, and what it says about pictures.
#pragma once

#include <cstddef>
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
// in bytes, and then for a picture its description and for a damaged file
// "damaged: " and its problem.
std::string listing_line(const cpm_disk& disk, const cpm_file& file);
