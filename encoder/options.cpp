// tessly-encode's command line and help text.
#include <cstring>

#include "encoder.h"
#include "maplib.h"
#include "product.h"

const char encoder_banner[] = PRODUCT_BANNER("tessly-encode");
const char encoder_usage_line[] = "Usage: tessly-encode [ -2 ] [ -d ] [ -i ] [ -- ] [ pbmfile ]";

int scan_encode_arguments(int argc, char** argv, encode_flags* flags, const char** infile, char* message,
                          std::size_t message_size) {
    int no_more_options = 0;
    *flags = encode_flags{};
    *infile = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!no_more_options && arg[0] == '-' && arg[1] != '\0') {
            if (arg[1] == '-') {
                if (arg[2] == '\0')
                    no_more_options = 1;
                else if (std::strcmp(arg, "--help") == 0)
                    return encode_help;
                else if (std::strcmp(arg, "--version") == 0)
                    return encode_version;
                else {
                    std::snprintf(message, message_size, "unknown option %s", arg);
                    return encode_usage_error;
                }
                continue;
            }
            for (const char* p = arg + 1; *p != '\0'; ++p) {
                switch (*p) {
                case '2': flags->byte_runs = 1; break;
                case 'd': flags->doubled = 1; break;
                case 'i': flags->inverted = 1; break;
                case 'h': return encode_help;
                default:
                    std::snprintf(message, message_size, "unknown option -%c", *p);
                    return encode_usage_error;
                }
            }
        } else if (*infile == nullptr) {
            *infile = arg; // "-" included: standard input
        } else {
            std::snprintf(message, message_size, "more than one file named: %s", arg);
            return encode_usage_error;
        }
    }
    return encode_run;
}

void print_encoder_help() {
    std::printf("%s\n"
                "%s"
                "\n"
                "%s\n"
                "\n"
                "Writes a PBM image (the named file, or standard input) as an MDA file\n"
                "on standard output.\n"
                "\n"
                "-2: Write the older encoding, byte runs (version 1.00)\n"
                "-d: The picture has every row doubled, as tessly -d writes it\n"
                "-i: The picture's colours are inverted, as tessly -i writes them\n"
                "--: No more options (use if filename begins with a dash)\n",
                encoder_banner, product_terms, encoder_usage_line);
}
