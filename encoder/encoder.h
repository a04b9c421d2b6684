// tessly-encode: writes a PBM, PGM, PPM or PAM image as an MDA area file
// with the smallest body of the chosen encoding; greyscale and colour
// pictures are dithered to black and white. shared/mda_format.h describes
// the format.
#pragma once

#include <cstddef>
#include <cstdio>

#include "dither.h"
#include "light.h"
#include "maplib.h"
#include "mda_format.h"

// The options. {byte_runs, doubled, inverted} leaves the others at their
// defaults.
struct encode_flags {
    int byte_runs = 0; // -2: a byte-run body (version v1.00), else row packets (v1.30)
    int doubled = 0;   // -d: the picture has every row twice; rows 0, 2, 4, ... are kept
    int inverted = 0;  // -i: the picture's colours are inverted; a black pixel is a set bit
    int squash = 0;    // -s: halve the height, each row the mean of two (not with -d)
    int dither = dither_floyd_steinberg; // --dither: dither_floyd_steinberg ... dither_threshold
    int threshold = 50; // --threshold: with dither_threshold, black below this percentage, 0 to 100
    int light = light_linear; // --light: light_linear or light_gamma (threshold: always the encoded grey)
    int brightness = 0; // --brightness: -100 to 100, on the encoded grey
    int contrast = 0;   // --contrast: -100 to 100, on the encoded grey
    int fit_width = 0;  // --fit: scale down to fit within this many pixels across
    int fit_height = 0; // and down, before -s; both 0 for none (not with -d)
};

// Why -s and -d, and --fit and -d, are refused together, no newline.
extern const char encoder_squash_conflict[];
extern const char encoder_fit_conflict[];

// What the command line asks for.
enum { encode_run = 0, encode_help = 1, encode_version = 2, encode_usage_error = 3 };

// Scans the arguments after the program name: short options may be
// combined ("-di"), long ones take their value after "=" or as the next
// argument ("--dither=atkinson", "--dither atkinson"), "--" ends the
// options. --threshold without --dither chooses the threshold. Every
// number goes through one parser. Returns
// encode_run with *flags and *infile set (null when no file is named),
// encode_help, encode_version, or encode_usage_error with what was wrong
// in `message`: an unknown option, a malformed value, a second file, or
// options that do not go together.
int scan_encode_arguments(int argc, char** argv, encode_flags* flags, const char** infile, char* message,
                          std::size_t message_size);

// "tessly-encode v1.00" and the copyright notice, no newline.
extern const char encoder_banner[];

// The usage line, "Usage: tessly-encode ...", no newline.
extern const char encoder_usage_line[];

// Prints the help text on standard output.
void print_encoder_help();

// The encoding: reads a PBM, PGM, PPM or PAM image from `in` and writes
// the MDA file on `out`, nothing until the whole image has been read and
// encoded. A PBM is taken as it is (unless -s or --fit), and refuses
// brightness and contrast; any other picture, and a PBM with -s or --fit,
// goes row by row through its light (or grey) over white, brightness and
// contrast, --fit, -s and the dithering. Every failure is reported
// through pm_error. The caller opens and closes both streams.
void encode_pbm(std::FILE* in, std::FILE* out, encode_flags flags);

// The encoding over bytes in memory, for callers inside another program
// (the tests, the fuzzers, the page): encodes the image of `size` bytes at
// `data` into result->output, or returns -1 with pm_error's message in
// result->message. Whatever the encoding held is released on every path.
int encode_pbm_bytes(const unsigned char* data, std::size_t size, encode_flags flags, pm_bytes_result* result);

// The page's entry: `width` x `height` pixels of four bytes, red, green,
// blue and alpha (0 to 255), row after row from the top, as a canvas holds
// them, encoded by encode_pbm_bytes as the PAM image (TUPLTYPE RGB_ALPHA)
// they make, with all of `flags` (--fit, --light, --brightness and
// --contrast among them), so the page gives the command line's bytes; a
// transparent pixel is white. Negative dimensions, or a picture too large
// to hold in memory twice, are refused with a message.
int encode_rgba_bytes(const unsigned char* rgba, int width, int height, encode_flags flags,
                      pm_bytes_result* result);
