// Fuzz target: the disk reader on arbitrary bytes, which are a disk image.
//
// Opens the image, then for every file makes its listing line, reads it
// whole, finds it by its listed name, and names the files as -x and -c
// would. Besides the sanitizers' checks it aborts when the reader
// contradicts itself: a file read without a problem must have its listed
// size, a file with a problem must not read and must be listed as damaged
// by it, the listed name must find the file, and no two output names in a
// folder may be the same.
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cpm.h"
#include "fuzz_target.h"
#include "listing.h"
#include "host_names.h"
#include "names.h"

namespace {

void check_names(const std::vector<std::string>& names, const char* suffix) {
    std::set<std::string> seen;
    for (const std::string& n : output_names(names, suffix))
        if (!seen.insert(cpm_folded(n)).second || n.empty() || n[0] == '.')
            std::abort();
}

} // namespace

int fuzz_outcome(const std::uint8_t* data, std::size_t size, char* message, std::size_t message_size) {
    cpm_disk disk;
    std::string why;
    if (cpm_open(data, size, &disk, &why) != 0) {
        std::snprintf(message, message_size, "%s", why.c_str());
        return -1;
    }
    std::map<int, std::vector<std::string>> areas;
    int found = 0;
    for (const cpm_file& file : disk.files) {
        std::string damage;
        listing_line(disk, file, 0, &damage);
        if (!file.problem.empty() && damage != file.problem)
            std::abort();
        std::vector<unsigned char> bytes;
        const int read = cpm_read_file(disk, file, file.size, &bytes, &why);
        if ((read == 0) != file.problem.empty() || (read == 0 && bytes.size() != file.size))
            std::abort();
        // Finding is linear in the files, so only the first 256 are found,
        // to keep a run short on a directory of thousands.
        if (found++ < 256 && cpm_find_file(disk, cpm_shown_name(file), &why) != &file)
            std::abort();
        areas[file.user].push_back(file.name);
    }
    for (const auto& [user, names] : areas) {
        check_names(names, "");
        check_names(names, ".pbm");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char message[256];
    fuzz_outcome(data, size, message, sizeof message);
    return 0;
}
