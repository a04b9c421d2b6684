// tessly-png: MDA/MDP image to PNG on standard output. The same input,
// options and messages as tessly; the picture as a 1-bit greyscale PNG.
#include "maplib.h"
#include "options.h"
#include "product.h"
#include "tessly_png.h"

namespace {

const char png_banner[] = PRODUCT_BANNER("tessly-png");

void print_png_usage(const char* invocation) {
    std::printf("%s\n"
                "%s"
                "\n"
                "Usage: %s [ -d ] [ -i ] [ -- ] [ infile ]\n"
                "\n"
                "-d: Double height (to compensate for the PCW aspect ratio)\n"
                "-i: Invert colours\n"
                "--: No more options (use if filename begins with a dash)\n",
                png_banner, product_terms, invocation);
}

int run(int argc, char** argv) {
    pbm_init(&argc, argv);
    convert_flags flags;
    const char* infile = nullptr;
    // tessly's option rules; -a, which chooses plain PBM, has no effect.
    switch (scan_arguments(argc, argv, &flags, &infile)) {
    case run_usage:
        print_png_usage(argc > 0 && argv[0] != nullptr ? argv[0] : "tessly-png");
        pm_flush_stdout();
        return 0;
    case run_version:
        std::printf("%s\n", png_banner);
        pm_flush_stdout();
        return 0;
    default:
        break;
    }
    std::FILE* input = infile != nullptr ? pm_openr(infile) : stdin;
    convert_mda_png(input, stdout, flags);
    if (input != stdin)
        pm_close(input);
    pm_flush_stdout();
    return 0;
}

} // namespace

PM_MAIN(run)
