// tessly-encode's command line and help text.
#include <cstdint>
#include <cstring>
#include <string>

#include "encoder.h"
#include "maplib.h"
#include "product.h"

// Turns the arguments of tessly-encode into an encode_flags, an input name and one of four
// outcomes (run, help, version, usage error), and prints the help text. scan_encode_arguments
// walks argv once: long_option finds which long option an argument names, and take_value checks
// its value against a name table or a number range before storing it. Combinations are judged only
// after the walk, so the order of the options does not matter there. A wrong command line prints
// nothing here; its message goes into the caller's buffer. The position of a name in dither_names
// or light_names is the number stored in the flags.
const char encoder_banner[] = PRODUCT_BANNER("tessly-encode");
const char encoder_usage_line[] = "Usage: tessly-encode [ -2 ] [ -d | -s ] [ -i ] [ --fit=WxH ] [ --dither=METHOD ] "
                                  "[ --threshold=P ] [ --light=MODEL ] [ --brightness=B ] [ --contrast=C ] [ -- ] "
                                  "[ imagefile ]";

namespace {

// The --dither methods, in the order of their values.
constexpr const char* dither_names[] = {"floyd-steinberg", "atkinson", "ordered", "threshold"};
// Stops the build when a method is added after dither_threshold's place without a name, or the
// reverse. Only the count is checked, not the order.
static_assert(sizeof dither_names / sizeof dither_names[0] == dither_threshold + 1);

// The --light models, in the order of their values.
constexpr const char* light_names[] = {"linear", "gamma"};
static_assert(sizeof light_names / sizeof light_names[0] == light_gamma + 1);

// Every number of the command line: `length` characters at s (all of
// them when length < 0), a whole number from `low` to `high` in decimal,
// with a minus sign when low < 0. Returns 0 with *value set, or -1.
int parse_number(const char* s, int length, int low, int high, int* value) {
    // The copy ends the text after `length` characters, so the 720 of "720x512" can be parsed as a
    // string of its own.
    const std::string text = length < 0 ? std::string(s) : std::string(s, static_cast<std::size_t>(length));
    const int negative = low < 0 && !text.empty() && text[0] == '-';
    // The parser sees only digits after the minus, so its limit is the size of the number on that
    // side of zero. With -100 to 100, "-30" has the bound 100, gives n = 30 and then v = -30.
    // Widening before the negation keeps even the lowest int in range.
    const long long bound = negative ? -static_cast<long long>(low) : high < 0 ? 0 : high;
    std::uint64_t n = 0;
    if (pm_parse_decimal(text.c_str() + negative, static_cast<std::uint64_t>(bound), &n) != pm_decimal_ok)
        return -1;
    const long long v = negative ? -static_cast<long long>(n) : static_cast<long long>(n);
    // The bound limits only the distance from zero; this refuses what lies on the wrong side of
    // the other end, such as 0 where low is 1.
    if (v < low || v > high)
        return -1;
    *value = static_cast<int>(v);
    return 0;
}

// --fit's value: WxH, each 1 to max_fit.
constexpr int max_fit = 1000000;
// Splits at the first 'x': "720x512" gives 720 from the first three characters and 512 from the
// rest. When only the second number is wrong, *cols has already been set although -1 is returned.
int parse_size(const char* s, int* cols, int* rows) {
    const char* x = std::strchr(s, 'x');
    if (x == nullptr)
        return -1;
    return parse_number(s, static_cast<int>(x - s), 1, max_fit, cols) == 0 &&
                   parse_number(x + 1, -1, 1, max_fit, rows) == 0
               ? 0
               : -1;
}

// The long options; those from first_with_value on take a value.
enum {
    long_help,
    long_version,
    long_squash,
    long_dither,
    long_threshold,
    long_light,
    long_brightness,
    long_contrast,
    long_fit,
    long_count,
    // An alias placed after long_count, so it does not disturb the count. A new option without a
    // value belongs before long_dither, one with a value between it and long_count, and its name
    // at the same place in long_names.
    first_with_value = long_dither
};
constexpr const char* long_names[] = {"--help",  "--version",    "--squash",   "--dither", "--threshold",
                                      "--light", "--brightness", "--contrast", "--fit"};
static_assert(sizeof long_names / sizeof long_names[0] == long_count);

// The long option named by the first `length` characters of `arg`, or -1.
int long_option(const char* arg, int length) {
    for (int i = 0; i < long_count; ++i)
        if (std::strlen(long_names[i]) == static_cast<std::size_t>(length) &&
            std::strncmp(arg, long_names[i], static_cast<std::size_t>(length)) == 0)
            return i;
    return -1;
}

// The place of `value` among the `count` names, or -1 (also for no value).
int name_index(const char* value, const char* const* names, int count) {
    for (int i = 0; value != nullptr && i < count; ++i)
        if (std::strcmp(value, names[i]) == 0)
            return i;
    return -1;
}

// What a long option with a value was given, or the message for a wrong
// value ("--x takes ..., not V").
int take_value(int option, const char* value, encode_flags* flags, char* message, std::size_t message_size) {
    const char* takes = nullptr;
    int n = 0;
    switch (option) {
    case long_dither:
        if ((n = name_index(value, dither_names, dither_threshold + 1)) >= 0) {
            flags->dither = n;
            return 0;
        }
        // Written out by hand, as is the list in the help text: both must follow a change to
        // dither_names.
        takes = "floyd-steinberg, atkinson, ordered or threshold";
        break;
    case long_light:
        if ((n = name_index(value, light_names, light_gamma + 1)) >= 0) {
            flags->light = n;
            return 0;
        }
        takes = "linear or gamma";
        break;
    case long_threshold:
        if (value != nullptr && parse_number(value, -1, 0, 100, &n) == 0) {
            flags->threshold = n;
            return 0;
        }
        takes = "a whole number from 0 to 100";
        break;
    case long_brightness:
    case long_contrast:
        if (value != nullptr && parse_number(value, -1, -100, 100, &n) == 0) {
            (option == long_brightness ? flags->brightness : flags->contrast) = n;
            return 0;
        }
        takes = "a whole number from -100 to 100";
        break;
    // This is --fit, the one option with a value that has no case of its own. A new one needs a
    // case, or its value would be read as a size.
    default:
        if (value != nullptr && parse_size(value, &flags->fit_width, &flags->fit_height) == 0)
            return 0;
        takes = "a size WxH, as in 720x512, each from 1 to 1000000";
        break;
    }
    // A missing value leaves out the ", not" part, and a long one is cut to 40 characters.
    std::snprintf(message, message_size, "%s takes %s%s%.40s", long_names[option], takes,
                  value != nullptr ? ", not " : "", value != nullptr ? value : "");
    return -1;
}

} // namespace

int scan_encode_arguments(int argc, char** argv, encode_flags* flags, const char** infile, char* message,
                          std::size_t message_size) {
    int no_more_options = 0;
    // The flags alone cannot tell a default from the same value given explicitly, and the checks
    // after the loop depend on the difference.
    int dither_given = 0, threshold_given = 0, light_given = 0;
    *flags = encode_flags{};
    *infile = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!no_more_options && arg[0] == '-' && arg[1] == '-') {
            // Exactly "--": every later argument is a file name, even "-2" or a second "--".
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
            // Help and version end the scan at once: a mistake before them is still reported, one
            // after them is never seen.
            if (option == long_help)
                return encode_help;
            if (option == long_version)
                return encode_version;
            if (option == long_squash) {
                flags->squash = 1;
                continue;
            }
            // Taking the next argument advances i, so it is not read again as a file. It is taken
            // even when it starts with a dash, which lets "--brightness -20" work. "--fit" as the
            // last argument gives a null value, "--fit=" an empty one.
            const char* value = equals != nullptr ? equals + 1 : i + 1 < argc ? argv[++i] : nullptr;
            if (take_value(option, value, flags, message, message_size) != 0)
                return encode_usage_error;
            dither_given |= option == long_dither;
            threshold_given |= option == long_threshold;
            light_given |= option == long_light;
        } else if (!no_more_options && arg[0] == '-' && arg[1] != '\0') {
            // Letters may be joined: "-2i" sets both flags, read from left to right.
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
    // A width other than 0 stands for --fit, since parse_size accepts none below 1.
    if (flags->fit_width != 0 && flags->doubled) {
        std::snprintf(message, message_size, "%s", encoder_fit_conflict);
        return encode_usage_error;
    }
    // Must come before the --light check, which reads the dither chosen here: "--threshold=40
    // --light=linear" becomes threshold dithering and is then refused.
    if (threshold_given) {
        if (!dither_given) {
            flags->dither = dither_threshold;
        } else if (flags->dither != dither_threshold) {
            std::snprintf(message, message_size, "--threshold goes with --dither=threshold, not --dither=%s",
                          dither_names[flags->dither]);
            return encode_usage_error;
        }
    }
    // Only an explicit linear is refused; --dither=threshold without --light passes.
    if (light_given && flags->light == light_linear && flags->dither == dither_threshold) {
        std::snprintf(message, message_size,
                      "--light=linear goes with floyd-steinberg, atkinson or ordered: the threshold compares the "
                      "encoded grey");
        return encode_usage_error;
    }
    return encode_run;
}

// The whole text is a printf format with three %s, filled in order by the banner, the terms and
// the usage line; a percent sign added to it must be doubled.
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
                "--fit=WxH: First scale the picture down to fit within W x H pixels,\n"
                "    keeping its proportions, its width a multiple of 8 (never enlarged;\n"
                "    --fit=720x512 -s fills at most the PCW screen; not with -d)\n"
                "--dither=METHOD: How grey becomes black and white:\n"
                "    floyd-steinberg  the default: smooth tones and fine detail, for photos\n"
                "                     and scans\n"
                "    atkinson         crisper, with more contrast, light greys white and dark\n"
                "                     greys black: for drawings with shading, and faces\n"
                "    ordered          a regular pattern, and the smallest files: for\n"
                "                     screenshots, charts and flat colours\n"
                "    threshold        no dots at all: for line art, text and logos\n"
                "--threshold=P: Black where the grey is below P percent of white (0 to\n"
                "    100, default 50); on its own it chooses --dither=threshold\n"
                "--light=MODEL: What the dots keep: linear (the default) the picture's\n"
                "    light, as a screen shows it; gamma its stored grey values, the\n"
                "    lighter look of earlier versions\n"
                "--brightness=B, --contrast=C: -100 to 100, default 0; applied to the\n"
                "    grey before the dithering\n"
                "--: No more options (use if filename begins with a dash)\n",
                encoder_banner, product_terms, encoder_usage_line);
}
