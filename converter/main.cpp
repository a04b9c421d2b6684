// tessly: MDA/MDP image to PBM on standard output.
#include "maplib.h"
#include "options.h"

namespace {

int run(int argc, char** argv) {
    pbm_init(&argc, argv);
    convert_flags flags;
    const char* infile = nullptr;
    switch (scan_arguments(argc, argv, &flags, &infile)) {
    case run_usage:
        print_usage(argc > 0 && argv[0] != nullptr ? argv[0] : "tessly");
        pm_flush_stdout();
        return 0;
    case run_version:
        std::printf("%s\n", tessly_banner);
        pm_flush_stdout();
        return 0;
    default:
        break;
    }
    std::FILE* input = infile != nullptr ? pm_openr(infile) : stdin;
    convert_mda(input, stdout, flags);
    if (input != stdin)
        pm_close(input);
    pm_flush_stdout();
    return 0;
}

} // namespace

PM_MAIN(run)
