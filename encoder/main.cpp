// tessly-encode: PBM image to MDA file on standard output.
#include <cstring>
#include <string>

#include "conversion_limits.h"
#include "encoder.h"
#include "maplib.h"

namespace {

int run(int argc, char** argv) {
    pbm_init(&argc, argv);
    encode_flags flags;
    const char* infile = nullptr;
    char message[256];
    switch (scan_encode_arguments(argc, argv, &flags, &infile, message, sizeof message)) {
    case encode_help:
        print_encoder_help();
        pm_flush_stdout();
        return 0;
    case encode_version:
        std::printf("%s\n", encoder_banner);
        pm_flush_stdout();
        return 0;
    case encode_usage_error:
        pm_error("%s\n%s\n", message, encoder_usage_line);
    default:
        break;
    }
    // No pixel limit but the memory available, unless the environment sets
    // one: it bounds the picture read.
    std::uint64_t max_pixels = 0;
    std::string why;
    if (max_pixels_from_environment(&max_pixels, &why) < 0)
        pm_error("%s\n", why.c_str());
    pm_set_max_map_pixels(max_pixels);
    const int from_stdin = infile == nullptr || std::strcmp(infile, "-") == 0;
    std::FILE* input = from_stdin ? stdin : pm_openr(infile);
    encode_pbm(input, stdout, flags);
    if (!from_stdin)
        pm_close(input);
    pm_flush_stdout();
    return 0;
}

} // namespace

PM_MAIN(run)
