// tessly and tessly-png: an MDA/MDP image to PBM or PNG on standard output,
// with the same input, options and messages. Both programs are this main;
// each links its own conversion (options.h: convert_stream).
#include <string>

#include "conversion_limits.h"
#include "maplib.h"
#include "options.h"

namespace {

int run(int argc, char** argv) {
    pbm_init(&argc, argv);
    convert_flags flags;
    const char* infile = nullptr;
    if (answer_request(scan_arguments(argc, argv, &flags, &infile), argc, argv, this_program))
        return 0;
    // No pixel limit but the memory available, unless the environment sets
    // one.
    std::uint64_t max_pixels = 0;
    std::string why;
    if (max_pixels_from_environment(&max_pixels, &why) < 0)
        pm_error("%s\n", why.c_str());
    std::FILE* input = infile != nullptr ? pm_openr(infile) : stdin;
    convert_stream(input, stdout, flags, max_pixels);
    if (input != stdin)
        pm_close(input);
    pm_flush_stdout();
    return 0;
}

} // namespace

PM_MAIN(run)
