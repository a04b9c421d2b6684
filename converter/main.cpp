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
    const char* infile = nullptr;
    if (scan_arguments(argc, argv, &infile)) {
        print_usage(argc > 0 && argv[0] != nullptr ? argv[0] : "tessly");
        finish_output();
        return 0;
    }
    conv.input = infile != nullptr ? pm_openr(infile) : stdin;
    read_header();
    allocate_plane();
    decode_body();
    // Nothing has gone to standard output until here.
    if (write_image(stdout) != 0)
        pm_error("Cannot write to standard output: %s\n", std::strerror(errno));
    if (conv.input != stdin)
        pm_close(conv.input);
    finish_output();
    release_conversion();
    return 0;
}
