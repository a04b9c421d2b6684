// tessly-disk's command line and help text.
#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "maplib.h"
#include "product.h"

// Turns the argument list into one mode number and a filled disk_options, and holds the texts that
// tell the user what may be typed. The scan makes a single pass that records the mode, the
// operands and which options were given; only after it are the combinations checked, because
// options may stand in any order, even after the image. Help and version requests return from
// within the pass, ahead of those checks. A refusal goes through one helper, which fills the
// message and yields the usage error. The strings kept in the options point into argv, so argv
// must outlive them.
const char disk_banner[] = PRODUCT_BANNER("tessly-disk");
const char disk_usage_line[] =
    "Usage: tessly-disk [ --max-pixels=N ] [ -- ] image [ name ]\n"
    "       tessly-disk -x dir [ -q ] [ -- ] image\n"
    "       tessly-disk -c dir [ -a | -p ] [ -d ] [ -i ] [ --max-pixels=N ]\n"
    "                   [ --max-output=SIZE ] [ -q ] [ -- ] image\n"
    "       tessly-disk -n [ --format=pcw180|pcw720 ] [ -q ] [ -- ] image\n"
    "       tessly-disk -w [ -u U ] [ -f ] [ -q ] [ -- ] image file...\n"
    "       tessly-disk -r [ -f ] [ -q ] [ -- ] image name...\n"
    "       tessly-disk -h | --help | --version";

namespace {

// Returns the error code so that a caller can report and leave in one statement. The format must
// hold exactly one %s, for `what`; a fixed reason is passed as `what` with the format "%s". A long
// argument is cut to fit the buffer.
int refuse(char* message, std::size_t message_size, const char* format, const char* what) {
    std::snprintf(message, message_size, format, what);
    return disk_usage_error;
}

constexpr char max_pixels_option[] = "--max-pixels";
constexpr char max_output_option[] = "--max-output";

// Whether `arg` is `option`, alone or with "=" and a value.
int is_option(const char* arg, const char* option) {
    // The character after the name must end the argument or be '=', so --max-pixelsx does not
    // match. Reading arg[n] stays in bounds because the comparison before it has found n equal
    // characters.
    const std::size_t n = std::strlen(option);
    return std::strncmp(arg, option, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
}

// --max-output's value: a whole number of bytes, or with K, M or G (in
// either case) of KiB, MiB or GiB. Returns 0 with *size, or -1.
int parse_size(const char* s, std::uint64_t* size) {
    std::string digits = s;
    // Setting bit 0x20 folds K, M and G to lower case and leaves digits as they are. The empty
    // string is handled apart because back() needs a character.
    const char unit = digits.empty() ? '\0' : static_cast<char>(digits.back() | 0x20);
    const int shift = unit == 'k' ? 10 : unit == 'm' ? 20 : unit == 'g' ? 30 : 0;
    if (shift != 0)
        digits.pop_back();
    std::uint64_t n = 0;
    // The bound shrinks with the unit so that the shift below cannot lose high bits: with G, at
    // most 2^34 - 1 is let through. For example 2K parses as 2 and becomes 2 << 10 = 2048.
    if (pm_parse_decimal(digits.c_str(), UINT64_MAX >> shift, &n) != pm_decimal_ok)
        return -1;
    *size = n << shift;
    return 0;
}

// Reads the value of --max-pixels or --max-output (arg) into *o, from after
// its "=" or from the next argument. Returns 0, or disk_usage_error with
// the reason in `message`.
int read_limit(int argc, char** argv, int* i, disk_options* o, char* message, std::size_t message_size) {
    const char* arg = argv[*i];
    const char* equals = std::strchr(arg, '=');
    // Advancing *i makes the caller's loop skip a value taken from the next argument. With "=" and
    // nothing after it the value is empty and the next argument is left alone; the value is null
    // only when no argument remains.
    const char* value = equals != nullptr ? equals + 1 : *i + 1 < argc ? argv[++*i] : nullptr;
    // The tail of either message, such as ", not 12x", cut to 40 characters of the value; it is
    // empty when there is nothing to show.
    const std::string shown = value != nullptr && *value != '\0' ? ", not " + std::string(value).substr(0, 40) : "";
    // The caller has already matched one of the two options, so whatever is not --max-pixels is
    // --max-output.
    if (is_option(arg, max_pixels_option)) {
        if (value == nullptr || pm_parse_decimal(value, UINT64_MAX, &o->max_pixels) != pm_decimal_ok)
            return refuse(message, message_size, "--max-pixels takes a whole number of pixels (0 for no limit)%s",
                          shown.c_str());
        // The limit has a default, so its value alone cannot tell whether the option was typed;
        // the check on modes needs to know.
        o->max_pixels_given = 1;
    } else if (value == nullptr || parse_size(value, &o->max_output) != 0) {
        return refuse(message, message_size,
                      "--max-output takes a number of bytes, with K, M or G for KiB, MiB or GiB (0 for no limit)%s",
                      shown.c_str());
    }
    return 0;
}

// The mode that an option letter chooses, or -1 for a letter of no mode.
int mode_of(char letter) {
    switch (letter) {
    case 'x': return disk_extract;
    case 'c': return disk_convert;
    case 'n': return disk_new;
    case 'w': return disk_write;
    case 'r': return disk_remove;
    default: return -1;
    }
}

// A user area, 0 to 15, in one or two digits; -1 for anything else.
int user_area(const char* s) {
    const std::size_t n = std::strlen(s);
    // Checking length and digits first refuses signs and spaces and keeps atoi within two digits:
    // "07" gives 7, "15" gives 15, "16" gives -1.
    if (n < 1 || n > 2 || std::strspn(s, "0123456789") != n)
        return -1;
    const int user = std::atoi(s);
    return user <= 15 ? user : -1;
}

// What a mode that writes the image asks of its operands; 0, or
// disk_usage_error with the reason.
int check_writing_mode(int mode, const disk_options& o, char* message, std::size_t message_size) {
    // Serves the message only. The caller passes just the three writing modes, so the last case is
    // -r.
    const char* option = mode == disk_new ? "-n" : mode == disk_write ? "-w" : "-r";
    // The image must not be null here; the scan refuses a missing one before it calls this.
    if (std::strcmp(o.image, "-") == 0)
        return refuse(message, message_size, "%s writes the image, which cannot be standard input", option);
    if (mode == disk_new && !o.operands.empty())
        return refuse(message, message_size, "-n makes one image: %s", o.operands[0]);
    if (mode == disk_write && o.operands.empty())
        return refuse(message, message_size, "%s", "-w needs the files to put on the disc, after the image");
    if (mode == disk_remove && o.operands.empty())
        return refuse(message, message_size, "%s", "-r needs the names of the files to remove, after the image");
    return 0;
}

} // namespace

int scan_disk_arguments(int argc, char** argv, disk_options* o, char* message, std::size_t message_size) {
    *o = disk_options{};
    int no_more_options = 0;
    // The listing has no letter of its own, so this value also means that no mode letter has been
    // seen yet.
    int mode = disk_list;
    const char* flag_given = nullptr;  // the first of -a, -p, -d, -i
    // The format starts at 180, so its presence is recorded apart from its value.
    int format_given = 0;
    int output_given = 0;              // --max-output
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone dash is an operand, since it names standard input as the image; an empty argument
        // is an operand too.
        if (!no_more_options && arg[0] == '-' && arg[1] != '\0') {
            if (arg[1] == '-') {
                if (arg[2] == '\0')
                    no_more_options = 1;
                else if (std::strcmp(arg, "--help") == 0)
                    return disk_help;
                else if (std::strcmp(arg, "--version") == 0)
                    return disk_version;
                else if (std::strncmp(arg, "--format=", 9) == 0) {
                    format_given = 1;
                    // After the nine characters of "--format=", index 12 is the digit following
                    // "pcw": '1' for pcw180, '7' for pcw720.
                    if (std::strcmp(arg + 9, "pcw180") == 0 || std::strcmp(arg + 9, "pcw720") == 0)
                        o->format = arg[12] == '1' ? 180 : 720;
                    else
                        return refuse(message, message_size, "unknown disc format %s (pcw180 or pcw720)", arg + 9);
                } else if (is_option(arg, max_pixels_option) || is_option(arg, max_output_option)) {
                    // Accumulated with |= so that a later --max-pixels does not erase an earlier
                    // --max-output.
                    output_given |= is_option(arg, max_output_option);
                    if (read_limit(argc, argv, &i, o, message, message_size) != 0)
                        return disk_usage_error;
                } else if (std::strcmp(arg, "--format") == 0)
                    return refuse(message, message_size, "%s",
                                  "option --format takes a value: --format=pcw180 or --format=pcw720");
                else
                    return refuse(message, message_size, "unknown option %s", arg);
                // A long option is used up whole; going on would read its second dash as an option
                // letter.
                continue;
            }
            // Letters are taken one by one, so -wf chooses writing and then sets replace. A letter
            // with a value ends the walk, as the rest of the argument belongs to it: -xq means the
            // folder q.
            for (const char* p = arg + 1; *p != '\0'; ++p) {
                const char option[3] = {'-', *p, '\0'};
                if (mode_of(*p) >= 0) {
                    // Repeating the same mode letter is accepted, and with -x or -c the last
                    // folder stands; a different one is refused.
                    if (mode != disk_list && mode != mode_of(*p))
                        return refuse(message, message_size, "-x, -c, -n, -w and -r go alone: %s", arg);
                    mode = mode_of(*p);
                    if (*p != 'x' && *p != 'c')
                        continue;
                    // The rest of the argument, or the next one, is the folder.
                    o->folder = p[1] != '\0' ? p + 1 : i + 1 < argc ? argv[++i] : "";
                    // A missing folder and an empty one both arrive here as the empty string.
                    if (*o->folder == '\0')
                        return refuse(message, message_size, "option %s needs a folder", option);
                    break;
                }
                if (*p == 'u') {
                    const char* value = p[1] != '\0' ? p + 1 : i + 1 < argc ? argv[++i] : "";
                    // An empty value also gives -1, so the test for it comes first to report a
                    // missing value rather than a wrong one.
                    o->user = user_area(value);
                    if (*value == '\0')
                        return refuse(message, message_size, "%s", "option -u needs a user area, 0 to 15");
                    if (o->user < 0)
                        return refuse(message, message_size, "option -u takes a user area, 0 to 15: %s", value);
                    o->user_given = 1;
                    break;
                }
                switch (*p) {
                case 'a': o->flags.ascii_output = 1; break;
                case 'd': o->flags.double_height = 1; break;
                case 'i': o->flags.invert_colours = 1; break;
                case 'p': o->png = 1; break;
                case 'f': o->replace = 1; break;
                case 'q': o->quiet = 1; break;
                case 'h': return disk_help;
                default: return refuse(message, message_size, "unknown option %s", option);
                }
                // The letters f and q belong to other modes and have their own checks below. The
                // help letter and unknown ones have returned already, so what remains is a, d, i
                // or p.
                if (*p != 'f' && *p != 'q' && flag_given == nullptr) {
                    flag_given = *p == 'a' ? "-a" : *p == 'd' ? "-d" : *p == 'i' ? "-i" : "-p";
                }
            }
        } else if (o->image == nullptr) {
            // The first operand is the image and later ones keep their order, whatever options
            // stand between them.
            o->image = arg;
        } else {
            o->operands.push_back(arg);
        }
    }
    // With "-x disc.dsk" the image has been taken as the folder, so this comes before the general
    // message and shows the likely intent: -x DIR disc.dsk. The folder is set whenever one of
    // these modes is.
    if (o->image == nullptr && (mode == disk_extract || mode == disk_convert)) {
        const std::string option = mode == disk_extract ? "-x" : "-c";
        const std::string hint = "no disk image named (" + option + " takes a folder, then the image: " + option +
                                 " DIR " + o->folder + ")";
        return refuse(message, message_size, "%s", hint.c_str());
    }
    if (o->image == nullptr)
        return refuse(message, message_size, "%s", "no disk image named");
    // A listing may carry one operand, the file to write out; the second is the one named as
    // surplus.
    if (mode == disk_list && o->operands.size() > 1)
        return refuse(message, message_size, "more than one file named: %s", o->operands[1]);
    if ((mode == disk_extract || mode == disk_convert) && !o->operands.empty())
        return refuse(message, message_size, "-x and -c copy every file; no file is named with them: %s",
                      o->operands[0]);
    if (flag_given != nullptr && mode != disk_convert)
        return refuse(message, message_size, "option %s goes with -c", flag_given);
    if (output_given && mode != disk_convert)
        return refuse(message, message_size, "option %s goes with -c", max_output_option);
    // With an operand the listing mode stands for reading one file, which has no use for a pixel
    // limit.
    if (o->max_pixels_given && mode != disk_convert && (mode != disk_list || !o->operands.empty()))
        return refuse(message, message_size, "option %s goes with -c or a listing", max_pixels_option);
    if (o->flags.ascii_output && o->png)
        return refuse(message, message_size, "%s", "-a and -p cannot go together");
    if (o->user_given && mode != disk_write)
        return refuse(message, message_size, "%s", "option -u goes with -w");
    if (o->replace && mode != disk_write && mode != disk_remove)
        return refuse(message, message_size, "%s", "option -f goes with -w or -r");
    // This covers reading one file as well, since the mode is still the listing at this point.
    if (o->quiet && mode == disk_list)
        return refuse(message, message_size, "%s", "option -q goes with -x, -c, -n, -w or -r");
    if (format_given && mode != disk_new)
        return refuse(message, message_size, "%s", "option --format goes with -n");
    if (mode == disk_new || mode == disk_write || mode == disk_remove)
        return check_writing_mode(mode, *o, message, message_size) != 0 ? disk_usage_error : mode;
    // Reading one file has no letter: it is a listing with a name. The change is made last because
    // the checks above tell the two apart by the operands.
    if (mode == disk_list && !o->operands.empty()) {
        o->name = o->operands[0];
        return disk_one_file;
    }
    return mode;
}

// The whole text is one format string, so its conversions must keep the order of the arguments at
// the end, and a literal percent sign would have to be doubled. The default limit is cast because
// %llu needs exactly unsigned long long, which a 64-bit type need not be.
void print_disk_help() {
    std::printf("%s\n"
                "%s"
                "\n"
                "%s\n"
                "\n"
                "Reads and writes Amstrad PCW disk images (CPCEMU or Extended .DSK, or raw\n"
                "dumps); an image named - is read from standard input.\n"
                "\n"
                "tessly-disk image            List the files: user area, name, size, pictures\n"
                "tessly-disk image name       Write one file's bytes on standard output;\n"
                "                             name is NAME.TYP or U:NAME.TYP, in any case\n"
                "tessly-disk -x dir image     Copy every file into dir (user area U into dir/U)\n"
                "tessly-disk -c dir image     Convert every MDA and MDP picture into dir\n"
                "                             as NAME.pbm, as tessly does\n"
                "tessly-disk -n image         Make a new, blank disc image (Extended DSK)\n"
                "tessly-disk -w image file... Put the files on the disc, each named after\n"
                "                             its file in upper case; NAME.TYP=file or\n"
                "                             U:NAME.TYP=file names it on the disc\n"
                "tessly-disk -r image name... Remove the files from the disc\n"
                "\n"
                "With -c:\n"
                "-a: Write ASCII pbm files\n"
                "-p: Write PNG files (NAME.png)\n"
                "-d: Double height (to compensate for the PCW aspect ratio)\n"
                "-i: Invert colours\n"
                "--max-output=SIZE: Write at most SIZE bytes (K, M, G: KiB, MiB, GiB; 0 for no\n"
                "    limit; default 1G); the pictures that would pass it are left out\n"
                "\n"
                "With -c and the listing:\n"
                "--max-pixels=N: Leave out a picture of more than N pixels (0 for no limit;\n"
                "    default %s if set, else %llu)\n"
                "\n"
                "With -n:\n"
                "--format=pcw180: The PCW's 3\" CF2 disc, 180K (the default)\n"
                "--format=pcw720: The PCW's 3.5\" CF2DD disc, 720K\n"
                "\n"
                "With -w:\n"
                "-u U: Put the files in user area U, 0 to 15 (0 by default)\n"
                "-f: Replace files of the same names on the disc\n"
                "\n"
                "With -r:\n"
                "-f: Remove read-only files too\n"
                "\n"
                "With -x, -c, -n, -w and -r:\n"
                "-q: Quiet: no summary on standard output\n"
                "\n"
                "-h, --help: Show this help; --version: show the version\n"
                "--: No more options (use if a name begins with a dash)\n",
                disk_banner, product_terms, disk_usage_line, max_pixels_variable,
                static_cast<unsigned long long>(batch_max_pixels));
}
