// The Python package's entries into the disc reader: a PCW disc image's
// files listed and read, over the image's bytes in memory. Each takes the
// conversion lock (the listing checks pictures with the converter's
// decoders), throws nothing, and returns 0, or -1 with tessly-disk's
// message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file as the package lists it.
struct disc_listed_file {
    int user = 0;
    std::string name;        // "NAME.TYP"
    std::size_t size = 0;
    int read_only = 0;       // the attributes, set in any of its directory entries
    int system = 0;
    int archived = 0;
    int picture = 0;         // tessly-disk -c takes it as a picture
    std::string description; // what the listing says after the size: the picture, the damage
    std::string damage;      // what keeps it from being read or converted; empty when nothing
};

// The files of the disc in the `size` bytes at `image`, in the listing's
// order, pictures past `max_pixels` (0: none) noted as the listing notes
// them. -1 with the reason when there is no disc to read.
int disc_list(const unsigned char* image, std::size_t size, std::uint64_t max_pixels,
              std::vector<disc_listed_file>* files, std::string* message);

// The bytes of the file that `name` names ("NAME.TYP" or "U:NAME.TYP", in
// any case). -1 with "NAME: reason" as tessly-disk says it.
int disc_read(const unsigned char* image, std::size_t size, const std::string& name,
              std::vector<unsigned char>* bytes, std::string* message);
