// tessly-disk's command line and help text.
#include "command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "product.h"

const char disk_banner[] = PRODUCT_BANNER("tessly-disk");
const char disk_usage_line[] =
    "Usage: tessly-disk [ -x dir | -c dir [ -a | -p ] [ -d ] [ -i ] ] [ -- ] image [ name ]";

namespace {

int refuse(char* message, std::size_t message_size, const char* format, const char* what) {
    std::snprintf(message, message_size, format, what);
    return disk_usage_error;
}

} // namespace

int scan_disk_arguments(int argc, char** argv, disk_options* o, char* message, std::size_t message_size) {
    *o = disk_options{};
    int no_more_options = 0;
    int mode = disk_list;
    const char* flag_given = nullptr; // the first of -a, -p, -d, -i
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!no_more_options && arg[0] == '-' && arg[1] != '\0') {
            if (arg[1] == '-') {
                if (arg[2] == '\0')
                    no_more_options = 1;
                else if (std::strcmp(arg, "--help") == 0)
                    return disk_help;
                else if (std::strcmp(arg, "--version") == 0)
                    return disk_version;
                else
                    return refuse(message, message_size, "unknown option %s", arg);
                continue;
            }
            for (const char* p = arg + 1; *p != '\0'; ++p) {
                const char option[3] = {'-', *p, '\0'};
                if (*p == 'x' || *p == 'c') {
                    if (mode != disk_list)
                        return refuse(message, message_size, "-x and -c go alone: %s", arg);
                    mode = *p == 'x' ? disk_extract : disk_convert;
                    // The rest of the argument, or the next one, is the folder.
                    o->folder = p[1] != '\0' ? p + 1 : i + 1 < argc ? argv[++i] : "";
                    if (*o->folder == '\0')
                        return refuse(message, message_size, "option %s needs a folder", option);
                    break;
                }
                switch (*p) {
                case 'a': o->flags.ascii_output = 1; break;
                case 'd': o->flags.double_height = 1; break;
                case 'i': o->flags.invert_colours = 1; break;
                case 'p': o->png = 1; break;
                case 'h': return disk_help;
                default: return refuse(message, message_size, "unknown option %s", option);
                }
                if (flag_given == nullptr)
                    flag_given = *p == 'a' ? "-a" : *p == 'd' ? "-d" : *p == 'i' ? "-i" : "-p";
            }
        } else if (o->image == nullptr) {
            o->image = arg;
        } else if (o->name == nullptr) {
            o->name = arg;
        } else {
            return refuse(message, message_size, "more than one file named: %s", arg);
        }
    }
    if (o->image == nullptr && mode != disk_list) {
        const std::string option = mode == disk_extract ? "-x" : "-c";
        const std::string hint = "no disk image named (" + option + " takes a folder, then the image: " + option +
                                 " DIR " + o->folder + ")";
        return refuse(message, message_size, "%s", hint.c_str());
    }
    if (o->image == nullptr)
        return refuse(message, message_size, "%s", "no disk image named");
    if (o->name != nullptr && mode != disk_list)
        return refuse(message, message_size, "-x and -c copy every file; no file is named with them: %s", o->name);
    if (flag_given != nullptr && mode != disk_convert)
        return refuse(message, message_size, "option %s goes with -c", flag_given);
    if (o->flags.ascii_output && o->png)
        return refuse(message, message_size, "%s", "-a and -p cannot go together");
    return o->name != nullptr ? disk_one_file : mode;
}

void print_disk_help() {
    std::printf("%s\n"
                "%s"
                "\n"
                "%s\n"
                "\n"
                "Reads an Amstrad PCW disk image (CPCEMU or Extended .DSK, or a raw dump);\n"
                "an image named - is read from standard input.\n"
                "\n"
                "tessly-disk image            List the files: user area, name, size, pictures\n"
                "tessly-disk image name       Write one file's bytes on standard output;\n"
                "                             name is NAME.TYP or U:NAME.TYP, in any case\n"
                "tessly-disk -x dir image     Copy every file into dir (user area U into dir/U)\n"
                "tessly-disk -c dir image     Convert every MDA and MDP picture into dir\n"
                "                             as NAME.pbm, as tessly does\n"
                "\n"
                "With -c:\n"
                "-a: Write ASCII pbm files\n"
                "-p: Write PNG files (NAME.png)\n"
                "-d: Double height (to compensate for the PCW aspect ratio)\n"
                "-i: Invert colours\n"
                "--: No more options (use if a name begins with a dash)\n",
                disk_banner, product_terms, disk_usage_line);
}
