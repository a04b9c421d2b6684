// The data area's bytes in the image's sectors: each sector is found as
// the reader finds it and changed where the image stores it, so that the
// container (its header, its track blocks, sectors outside the file
// system) stays byte for byte as it was.
#include "cpm_write.h"

int cpm_write_area(cpm_edit* e, std::size_t offset, const unsigned char* bytes, std::size_t length,
                   std::string* message) {
    return cpm_walk_area(e->disk, e->image, offset, length, bytes, nullptr, message);
}
