// tessly's command line: the option scan and the usage text.
#include "options.h"

#include "maplib.h"
#include "product.h"

// Reads the command line shared by tessly and tessly-png and answers the requests that need no
// conversion. scan_arguments reduces the arguments to flags, a file name and one request;
// answer_request then prints the usage or the version line, or returns 0 so that the caller goes
// on to convert. The program number picks the wording.
const char tessly_banner[] = PRODUCT_BANNER("tessly");
const char png_banner[] = PRODUCT_BANNER("tessly-png");

int scan_arguments(int argc, char** argv, convert_flags* flags, const char** infile) {
    int no_more_options = 0;
    int request = run_convert;
    *flags = convert_flags{};
    *infile = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-' && !no_more_options) {
            // Only the second character decides (the third for "--" forms).
            switch (arg[1]) {
            case 'a': case 'A': flags->ascii_output = 1; break;
            case 'd': case 'D': flags->double_height = 1; break;
            case 'i': case 'I': flags->invert_colours = 1; break;
            case 'h': case 'H':
                if (request == run_convert)
                    request = run_usage;
                break;
            case '-':
                if (arg[2] == '\0') {
                    // A "--" counts only before the input is named: in "pic.mda -- -d" the -d is
                    // still an option, while in "-- -d" it is the file name.
                    if (*infile == nullptr)
                        no_more_options = 1;
                } else if (std::strcmp(arg, "--version") == 0) {
                    // Set whatever was asked before, whereas usage is set only over run_convert,
                    // so the order of -h and --version does not matter.
                    request = run_version;
                } else if ((arg[2] == 'h' || arg[2] == 'H') && request == run_convert) {
                    request = run_usage;
                }
                break;
            default: break; // unknown options and a lone '-' do nothing
            }
        } else if (arg[0] != '\0' && *infile == nullptr) {
            *infile = arg;
        }
    }
    return request;
}

void print_usage(const char* invocation, int program) {
    // The -a parts are empty strings for tessly-png, so its usage line goes straight from the name
    // to [ -d ].
    std::printf("%s\n"
                "%s"
                "\n"
                "Usage: %s %s[ -d ] [ -i ] [ -- ] [ infile ]\n"
                "\n"
                "%s"
                "-d: Double height (to compensate for the PCW aspect ratio)\n"
                "-i: Invert colours\n"
                "--: No more options (use if filename begins with a dash)\n",
                program == program_png ? png_banner : tessly_banner, product_terms, invocation,
                program == program_png ? "" : "[ -a ] ", program == program_png ? "" : "-a: Output an ASCII pbm file\n");
}

int answer_request(int request, int argc, char** argv, int program) {
    if (request == run_convert)
        return 0;
    // argv[0] can be missing or null, so the program's own name stands in for it.
    if (request == run_usage)
        print_usage(argc > 0 && argv[0] != nullptr ? argv[0] : program == program_png ? "tessly-png" : "tessly",
                    program);
    else
        std::printf("%s\n", program == program_png ? png_banner : tessly_banner);
    pm_flush_stdout();
    return 1;
}
