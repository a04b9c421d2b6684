// tessly-thumbnailer: the thumbnail of an MDA or MDP file, as file managers
// ask for it: tessly-thumbnailer -s SIZE input output.
#include <cstring>
#include <string>

#include "conversion_limits.h"
#include "maplib.h"
#include "product.h"
#include "thumbnail.h"

namespace {

// Reads a size and two file names from the command line and turns the input picture into a
// greyscale PNG. run settles everything that can be refused cheaply first: options, names, the
// size and the pixel limit. Only then does it open the input, have make_thumbnail fill t, close
// the input and pass t to write_thumbnail. Failures leave through pm_error, so the code after each
// check counts on it having passed.
const char banner[] = PRODUCT_BANNER("tessly-thumbnailer");
const char usage_line[] = "Usage: tessly-thumbnailer -s SIZE [ -- ] input output";

void print_usage() {
    std::printf("%s\n"
                "%s"
                "\n"
                "%s\n"
                "\n"
                "Writes a PNG thumbnail of the MDA or MDP picture `input` to `output`:\n"
                "the picture as the PCW showed it, fitted within SIZE x SIZE pixels\n"
                "(1 to %llu), never enlarged, in greys.\n"
                "-s SIZE: The largest width and height of the thumbnail\n"
                "--: No more options (use if a filename begins with a dash)\n",
                banner, product_terms, usage_line, static_cast<unsigned long long>(thumbnail_max_size));
}

// Must not return: run goes on to use size_text and paths without testing them again.
[[noreturn]] void usage_error(const char* why) {
    pm_error("%s\n%s\n", why, usage_line);
}

int run(int argc, char** argv) {
    pbm_init(&argc, argv);
    const char* size_text = nullptr;
    const char* paths[2] = {nullptr, nullptr};
    int named = 0, no_more_options = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Options act in the order they stand, so `--version -x` prints the banner and succeeds,
        // while `-x --version` fails on -x.
        if (!no_more_options && std::strcmp(arg, "--version") == 0) {
            std::printf("%s\n", banner);
            pm_flush_stdout();
            return 0;
        }
        if (!no_more_options && (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0)) {
            print_usage();
            pm_flush_stdout();
            return 0;
        }
        if (!no_more_options && std::strcmp(arg, "--") == 0) {
            no_more_options = 1;
        } else if (!no_more_options && std::strcmp(arg, "-s") == 0) {
            if (i + 1 == argc)
                usage_error("-s needs a size");
            // The next argument is taken whatever it looks like: in `-s -h` the size is "-h", not
            // a call for help. If -s is repeated, the last one counts.
            size_text = argv[++i];
        } else if (!no_more_options && arg[0] == '-' && arg[1] != '\0') {
            // A lone "-" does not come here, as nothing follows its dash; it is counted as a file
            // name below.
            usage_error((std::string("unknown option ") + std::string(arg).substr(0, 40)).c_str());
        } else if (named < 2) {
            paths[named++] = arg;
        } else {
            usage_error("more than an input and an output");
        }
    }
    if (size_text == nullptr)
        usage_error("the size (-s SIZE) is missing");
    if (named < 2)
        usage_error("an input and an output are needed");
    std::uint64_t size = 0;
    // The upper limit goes to the parser, but zero needs a test of its own. The message quotes at
    // most 40 characters of the argument.
    if (pm_parse_decimal(size_text, thumbnail_max_size, &size) != pm_decimal_ok || size == 0)
        usage_error((std::string("-s takes a size from 1 to ") + std::to_string(thumbnail_max_size) + " pixels, not " +
                     std::string(size_text).substr(0, 40))
                        .c_str());
    // A file manager runs a thumbnailer on every file a user browses past:
    // the batch pixel limit, unless the environment sets another.
    std::uint64_t max_pixels = batch_max_pixels;
    std::string why;
    if (max_pixels_from_environment(&max_pixels, &why) < 0)
        pm_error("%s\n", why.c_str());
    std::FILE* in = pm_openr(paths[0]);
    thumbnail t;
    make_thumbnail(in, size, max_pixels, &t);
    pm_close(in);
    // Nothing is written until the picture has been read whole.
    if (write_thumbnail(paths[1], t, &why) != 0)
        pm_error("%s: %s\n", paths[1], why.c_str());
    return 0;
}

} // namespace

PM_MAIN(run)
