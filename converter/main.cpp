// tessly: MDA/MDP image to PBM on standard output.
#include "maplib.h"
#include "options.h"

namespace {

int run(int argc, char** argv) {
    pbm_init(&argc, argv);
    convert_flags flags;
    const char* infile = nullptr;
    if (answer_request(scan_arguments(argc, argv, &flags, &infile), argc, argv, program_tessly))
        return 0;
    std::FILE* input = infile != nullptr ? pm_openr(infile) : stdin;
    convert_mda(input, stdout, flags);
    if (input != stdin)
        pm_close(input);
    pm_flush_stdout();
    return 0;
}

} // namespace

PM_MAIN(run)
