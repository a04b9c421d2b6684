// tessly: MDA/MDP image to PBM on standard output.
#include <cerrno>
#include <cstring>

#include "maplib.h"
#include "tessly.h"

namespace {

// Standard output must have taken every byte, or the run has failed.
void finish_output() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        pm_error("Cannot write to standard output: %s\n", std::strerror(errno));
}

} // namespace

int main(int argc, char** argv) {
    pbm_init(&argc, argv);
    convert_flags flags;
    const char* infile = nullptr;
    switch (scan_arguments(argc, argv, &flags, &infile)) {
    case run_usage:
        print_usage(argc > 0 && argv[0] != nullptr ? argv[0] : "tessly");
        finish_output();
        return 0;
    case run_version:
        std::printf("%s\n", tessly_banner);
        finish_output();
        return 0;
    default:
        break;
    }
    std::FILE* input = infile != nullptr ? pm_openr(infile) : stdin;
    convert_mda(input, stdout, flags);
    if (input != stdin)
        pm_close(input);
    finish_output();
    return 0;
}
