// tessly-encode's command line and help text.
#include <cstring>

#include "encoder.h"
#include "maplib.h"
#include "product.h"

const char encoder_banner[] = PRODUCT_BANNER("tessly-encode");
const char encoder_usage_line[] = "Usage: tessly-encode [ -2 ] [ -d | -s ] [ -i ] [ --dither=METHOD ] "
                                  "[ --threshold=P ] [ -- ] [ imagefile ]";

namespace {

// The --dither methods, in the order of their values.
constexpr const char* dither_names[] = {"floyd-steinberg", "atkinson", "ordered", "threshold"};
static_assert(sizeof dither_names / sizeof dither_names[0] == dither_threshold + 1);

// --threshold's value: a whole number 0 to 100, or -1.
int parse_percentage(const char* s) {
    std::uint64_t n = 0;
    return pm_parse_decimal(s, 100, &n) == pm_decimal_ok ? static_cast<int>(n) : -1;
}

// The long options; those from first_with_value on take a value.
enum { long_help, long_version, long_squash, long_dither, long_threshold, first_with_value = long_dither };
constexpr const char* long_names[] = {"--help", "--version", "--squash", "--dither", "--threshold"};

// The long option named by the first `length` characters of `arg`, or -1.
int long_option(const char* arg, int length) {
    for (int i = 0; i <= long_threshold; ++i)
        if (std::strlen(long_names[i]) == static_cast<std::size_t>(length) &&
            std::strncmp(arg, long_names[i], static_cast<std::size_t>(length)) == 0)
            return i;
    return -1;
}

} // namespace

int scan_encode_arguments(int argc, char** argv, encode_flags* flags, const char** infile, char* message,
                          std::size_t message_size) {
    int no_more_options = 0;
    int dither_given = 0, threshold_given = 0;
    *flags = encode_flags{};
    *infile = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!no_more_options && arg[0] == '-' && arg[1] == '-') {
            if (arg[2] == '\0') {
                no_more_options = 1;
                continue;
            }
            // A long option, its value after '=' or in the next argument.
            const char* equals = std::strchr(arg, '=');
            const int length = static_cast<int>(equals != nullptr ? equals - arg : std::strlen(arg));
            const int option = long_option(arg, length);
            if (option < 0) {
                std::snprintf(message, message_size, "unknown option %.*s", length, arg);
                return encode_usage_error;
            }
            if (option < first_with_value && equals != nullptr) {
                std::snprintf(message, message_size, "option %.*s takes no value", length, arg);
                return encode_usage_error;
            }
            if (option == long_help)
                return encode_help;
            if (option == long_version)
                return encode_version;
            if (option == long_squash) {
                flags->squash = 1;
                continue;
            }
            const char* value = equals != nullptr ? equals + 1 : i + 1 < argc ? argv[++i] : nullptr;
            if (option == long_dither) {
                int method = -1;
                for (int m = 0; value != nullptr && m <= dither_threshold; ++m)
                    if (std::strcmp(value, dither_names[m]) == 0)
                        method = m;
                if (method < 0) {
                    std::snprintf(message, message_size,
                                  "--dither takes floyd-steinberg, atkinson, ordered or threshold%s%.40s",
                                  value != nullptr ? ", not " : "", value != nullptr ? value : "");
                    return encode_usage_error;
                }
                flags->dither = method;
                dither_given = 1;
            } else {
                const int p = value != nullptr ? parse_percentage(value) : -1;
                if (p < 0) {
                    std::snprintf(message, message_size, "--threshold takes a whole number from 0 to 100%s%.40s",
                                  value != nullptr ? ", not " : "", value != nullptr ? value : "");
                    return encode_usage_error;
                }
                flags->threshold = p;
                threshold_given = 1;
            }
        } else if (!no_more_options && arg[0] == '-' && arg[1] != '\0') {
            for (const char* p = arg + 1; *p != '\0'; ++p) {
                switch (*p) {
                case '2': flags->byte_runs = 1; break;
                case 'd': flags->doubled = 1; break;
                case 'i': flags->inverted = 1; break;
                case 's': flags->squash = 1; break;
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
    if (flags->squash && flags->doubled) {
        std::snprintf(message, message_size, "%s", encoder_squash_conflict);
        return encode_usage_error;
    }
    if (threshold_given) {
        if (!dither_given) {
            flags->dither = dither_threshold;
        } else if (flags->dither != dither_threshold) {
            std::snprintf(message, message_size, "--threshold goes with --dither=threshold, not --dither=%s",
                          dither_names[flags->dither]);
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
                "Writes a picture (the named file, or standard input) as an MDA file on\n"
                "standard output. It reads PBM, PGM, PPM and PAM images; a PBM is taken\n"
                "as it is, and any other picture is made black and white by dithering,\n"
                "transparent pixels white.\n"
                "\n"
                "-2: Write the older encoding, byte runs (version 1.00)\n"
                "-d: The picture has every row doubled, as tessly -d writes it\n"
                "-s, --squash: The picture has square pixels: halve its height for the\n"
                "    PCW's tall pixels, each row the mean of two (not with -d)\n"
                "-i: The picture's colours are inverted, as tessly -i writes them\n"
                "--dither=METHOD: How grey becomes black and white:\n"
                "    floyd-steinberg  the default: smooth tones and fine detail, for photos\n"
                "                     and scans\n"
                "    atkinson         lighter and crisper, with more contrast: for drawings\n"
                "                     with shading, and faces\n"
                "    ordered          a regular pattern, and the smallest files: for\n"
                "                     screenshots, charts and flat colours\n"
                "    threshold        no dots at all: for line art, text and logos\n"
                "--threshold=P: Black where the grey is below P percent of white (0 to\n"
                "    100, default 50); on its own it chooses --dither=threshold\n"
                "--: No more options (use if filename begins with a dash)\n",
                encoder_banner, product_terms, encoder_usage_line);
}
