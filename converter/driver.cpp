// The conversion driver: arguments, header, plane, decoder choice, output.
#include "tessly.h"

#include <cerrno>
#include <cstdlib>

#include "maplib.h"

// Turns an MDA or MDP stream into a PBM image through the shared state conv. convert_mda resets
// conv, then reads the header, which gives the sizes the plane is allocated from, and only then
// lets a decoder fill that plane. The image is written once the whole body has been decoded. Since
// conv is global, only one conversion can run at a time. convert_mda_in_process takes the same
// path for a caller that wants a failure back as a result and a message.
conversion_state conv;
std::size_t max_plane_bytes = 0;

const char tessly_banner[] = "tessly v" TESSLY_VERSION ", Copyright (c) 2026 the tessly authors";

// The first argument that is not an option names the input and later ones are ignored. Letters do
// not combine: -da sets double height alone, because the switch looks no further than arg[1].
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
                // Usage replaces only run_convert, so -h after --version still asks for the
                // version.
                if (request == run_convert)
                    request = run_usage;
                break;
            case '-':
                if (arg[2] == '\0') {
                    if (*infile == nullptr)
                        no_more_options = 1;
                } else if (std::strcmp(arg, "--version") == 0) {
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

void print_usage(const char* invocation) {
    std::printf("%s\n"
                "%s"
                "\n"
                "Usage: %s [ -a ] [ -d ] [ -i ] [ -- ] [ infile ]\n"
                "\n"
                "-a: Output an ASCII pbm file\n"
                "-d: Double height (to compensate for the PCW aspect ratio)\n"
                "-i: Invert colours\n"
                "--: No more options (use if filename begins with a dash)\n",
                tessly_banner, pm_terms, invocation);
}

namespace {

void read_header() {
    if (std::fread(conv.header, 1, header_size, conv.input) != header_size)
        pm_error("Not a .MDA file\n");
    if (std::memcmp(conv.header, ".MDA", 4) != 0 && std::memcmp(conv.header, ".MDP", 4) != 0)
        pm_error("Not a .MDA file\n");
    short h = 0;
    short w = 0;
    if (pm_readlittleshort(conv.input, &h) != 0 || pm_readlittleshort(conv.input, &w) != 0)
        pm_error("Unexpected end of MDA file\n");
    // Refused before anything is allocated: a width of 0 has no row for
    // emit_byte to fill, and negative sizes mean nothing.
    if (h < 0 || w < 1)
        pm_error("Invalid image dimensions in MDA file (%d rows of %d bytes)\n", h, w);
    conv.rows = h;
    conv.bytes_per_row = w;
    // At most 2 * 32767 = 65534, since H was read as a short, so the doubling cannot overflow an
    // int.
    conv.out_rows = conv.double_height ? 2 * conv.rows : conv.rows;
}

// Frees the plane by conv.out_rows, so it must run before conv is reset. Nulling both pointers
// lets a second call do nothing.
void release_conversion() {
    if (conv.plane != nullptr)
        pm_freearray(conv.plane, static_cast<std::size_t>(conv.out_rows));
    std::free(conv.line_buffer);
    conv.plane = nullptr;
    conv.line_buffer = nullptr;
}

// With max_plane_bytes at 1000000 and 90 bytes per row, cols is 720. For 1400 rows the quotient is
// 714, so the picture is refused; for 1388 rows it is 720 and the picture passes. The test of rows
// keeps a picture with no rows out of the division.
void allocate_plane() {
    const std::size_t cols = 8 * static_cast<std::size_t>(conv.bytes_per_row);
    const std::size_t rows = static_cast<std::size_t>(conv.out_rows);
    // cols * rows can pass 4 GiB, so the limit is tested by division.
    const int over_limit = max_plane_bytes != 0 && rows != 0 && cols > max_plane_bytes / rows;
    // Past the limit the plane stays null from the reset in convert_mda, so the refusal shares the
    // path and message of a failed allocation.
    if (!over_limit)
        conv.plane = pm_allocarray(cols, rows, 1);
    // Zeroed, so that a first row-packet record that works on the row
    // before sees bytes of 0 (black pixels, unless inverted).
    conv.line_buffer = conv.plane != nullptr
        ? static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(conv.bytes_per_row), 1))
        : nullptr;
    if (conv.plane == nullptr || conv.line_buffer == nullptr) {
        release_conversion();
        pm_error("Not enough memory for conversion.\n");
    }
}

void decode_body() {
    if (conv.header[revision_offset] == '0')
        decode_byte_runs();
    else
        decode_row_packets();
}

} // namespace

void convert_mda(std::FILE* in, std::FILE* out, convert_flags flags) {
    // This overwrites the pointers in conv without freeing them, so an earlier run must have
    // released its plane first.
    conv = conversion_state{};
    conv.ascii_output = flags.ascii_output;
    conv.double_height = flags.double_height;
    conv.invert_colours = flags.invert_colours;
    conv.input = in;
    read_header();
    allocate_plane();
    decode_body();
    // Nothing has gone to `out` until here.
    if (pbm_writepbm(out, conv.plane, 8 * static_cast<std::size_t>(conv.bytes_per_row),
                     static_cast<std::size_t>(conv.out_rows), conv.ascii_output) != 0)
        pm_error("Cannot write to standard output: %s\n", std::strerror(errno));
    release_conversion();
}

namespace {

struct conversion_call {
    std::FILE* in;
    std::FILE* out;
    convert_flags flags;
};

void run_conversion(void* context) {
    const conversion_call* call = static_cast<const conversion_call*>(context);
    convert_mda(call->in, call->out, call->flags);
}

} // namespace

int convert_mda_in_process(std::FILE* in, std::FILE* out, convert_flags flags, char* message,
                           std::size_t message_size) {
    conversion_call call{in, out, flags};
    const int result = pm_run_caught(run_conversion, &call, message, message_size);
    // Frees what a failed run still held; after a successful one convert_mda has already released
    // it and this does nothing.
    release_conversion();
    conv.input = nullptr;
    return result;
}
