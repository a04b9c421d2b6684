// tessly-png: MDA/MDP image to PNG on standard output. The same input,
// options and messages as tessly; the picture as a 1-bit greyscale PNG.
#include "maplib.h"
#include "options.h"
#include "tessly_png.h"

namespace {

int run(int argc, char** argv) {
    pbm_init(&argc, argv);
    convert_flags flags;
    const char* infile = nullptr;
    // tessly's option rules; -a, which chooses plain PBM, has no effect.
    if (answer_request(scan_arguments(argc, argv, &flags, &infile), argc, argv, program_png))
        return 0;
    std::FILE* input = infile != nullptr ? pm_openr(infile) : stdin;
    convert_mda_png(input, stdout, flags);
    if (input != stdin)
        pm_close(input);
    pm_flush_stdout();
    return 0;
}

} // namespace

PM_MAIN(run)
