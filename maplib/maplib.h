// maplib: the small portable-map library behind tessly.
//
// Program start-up, opening the input, little-endian reads, decimal
// numbers, the pixel
// array, PBM output and input, greyscale and colour input (PGM, PPM, PAM),
// PNG output, fatal error reports, and running a program's work over bytes
// in memory. Pixels of the array are one byte each: 0 is white, 1 is black
// (the PBM meaning); no other value is allowed.
//
// Each room has its own file: blocks_*.cpp (where large blocks of memory
// come from), arrays.cpp, pbm_write.cpp, pbm_read.cpp, header_tokens.cpp
// (the header fields every reader shares), map_read.cpp (any portable
// map's header and rows), pam_read.cpp (the PAM header), grey.cpp (a
// pixel's grey), light_tables.cpp and light.cpp (sRGB and light),
// reduce.cpp (pictures made smaller), view.cpp (bilevel pictures shown at
// another size), png_write.cpp, errors.cpp,
// little_endian.cpp, decimal.cpp,
// run_on_bytes.cpp, and the start-up and file code of each system in
// posix/ and windows/, of which the build takes one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// pm_getc, PM_MAIN and PM_PRINTF_FORMAT, which differ from system to
// system.
#include "pm_platform.h"

// Start-up: sets the program name used in error reports, the last path
// component of argv[0] (on Windows after either separator, and without
// ".exe"), and on Windows puts standard input and output in binary mode, so
// that no byte is translated. Takes no arguments out of the vector.
void pbm_init(int* argcP, char* argv[]);

// errno after a write to standard output failed. Windows reports a pipe
// whose reader has gone in its own ways; that is EPIPE here, as on other
// systems.
int pm_write_errno();

// Opens a file for reading bytes. Never returns null: a file that cannot be
// opened, or a directory, is reported through pm_error. On Windows any name
// opens as an ordinary file (CON, aux.mda, a name ending in a dot, a path
// past 260 characters).
std::FILE* pm_openr(const char* name);

// Closes a stream from pm_openr.
void pm_close(std::FILE* f);

// A 16-bit value in memory, least significant byte first: as stored (0 to
// 65535), and as a signed two's complement value. Every little-endian read
// goes through these.
inline unsigned pm_little16(const unsigned char* p) {
    return static_cast<unsigned>(p[0] | (p[1] << 8));
}
inline int pm_little16_signed(const unsigned char* p) {
    const int v = static_cast<int>(pm_little16(p));
    return v >= 0x8000 ? v - 0x10000 : v;
}

// Reads a signed 16-bit value, least significant byte first. Returns 0, or
// -1 (leaving *s untouched) when the stream ends or fails first.
int pm_readlittleshort(std::FILE* f, short* s);

// Whole decimal numbers with an upper bound: the map headers, plain
// samples, PAM values, and the programs' options and settings all read
// theirs here.
enum { pm_decimal_ok = 0, pm_decimal_not_number = -1, pm_decimal_too_large = -2 };

// The number that `s` spells: one or more digits and nothing else, at most
// `max`. Returns pm_decimal_ok with *value, or the first fault met from the
// left: pm_decimal_not_number (an empty string, or a character that is no
// digit) or pm_decimal_too_large.
int pm_parse_decimal(const char* s, std::uint64_t max, std::uint64_t* value);

// Reads the digits of a number from `f`, `first` being its first digit,
// already read, and leaves the character after them unread. Returns
// pm_decimal_ok with *value, or pm_decimal_too_large as soon as the digits
// pass `max`.
int pm_read_decimal(std::FILE* f, int first, std::uint64_t max, std::uint64_t* value);

// An array of `rows` row pointers, each to `cols` elements of `elsize`
// bytes, in one allocation. The rows follow one another without gaps and
// the first starts 8-byte aligned (on 32-bit targets too), so every row of a
// multiple of 8 bytes starts 8-byte aligned. Null when memory runs out or
// when the total does not fit in a size_t.
//
// The memory of a large array is not touched until it is written, so a
// picture that asks for gigabytes costs nothing until its pixels come;
// pm_populate_rows asks for rows about to be written in one go, which is
// faster than taking them a page at a time.
unsigned char** pm_allocarray(std::size_t cols, std::size_t rows, std::size_t elsize);

// Releases an array from pm_allocarray.
void pm_freearray(unsigned char** array, std::size_t rows);

// A buffer of `size` bytes from the same source as the pixel array's, not
// cleared, or null when memory runs out: on Linux a large one is mapped,
// and pm_populate_bytes asks for bytes [from, to) about to be written in
// one go. pm_freebytes releases it.
unsigned char* pm_allocbytes(std::size_t size);
void pm_populate_bytes(unsigned char* bytes, std::size_t from, std::size_t to);
void pm_freebytes(unsigned char* bytes);

// A hint that the `size` bytes at `bytes`, any writable memory (a host's
// picture, which the Qt image plugin fills, wherever it came from), are
// about to be written whole: where the system allows it, they are given
// huge pages where whole ones fit and are provided now, in one call, as
// the pixel array's are. Changes no byte.
void pm_populate_foreign(unsigned char* bytes, std::size_t size);

// A hint that rows [first, end) of an array of `rows` rows are about to be
// written: where the system allows it, their memory is provided now, in one
// call. Changes no pixel.
void pm_populate_rows(unsigned char** array, std::size_t rows, std::size_t first, std::size_t end);

// Writes one PBM image of `rows` rows of `cols` pixels: the plain form
// ("P1") when `plain` is non-zero, the raw form ("P4") otherwise, and
// flushes the stream. Returns 0, or -1 when a write fails (errno tells why).
int pbm_writepbm(std::FILE* f, unsigned char** bits, std::size_t cols, std::size_t rows, int plain);

// The bytes pbm_writepbm writes for a picture of cols x rows, known before
// the picture is: its header, then raw rows of whole bytes, or plain lines
// of at most 70 digits, each ending in a newline.
std::uint64_t pbm_bytes(std::uint64_t cols, std::uint64_t rows, int plain);

// Writes one PNG image of `rows` rows of `cols` pixels, 1-bit greyscale,
// and flushes the stream. With tall_pixels non-zero a pHYs chunk right
// after IHDR says that each pixel is twice as tall as it is wide (2 pixels
// per unit across, 1 down, the unit unknown), as the PCW showed a
// picture's rows, so that viewers that honour it show its proportions;
// with 0 the pixels are square and no such chunk is written. Returns 0, or
// -1 when a write fails (errno tells why); a picture with no rows or no
// columns, which PNG cannot hold, is refused with EINVAL. Built into
// maplib_png, which needs zlib.
int pm_writepng(std::FILE* f, unsigned char** bits, std::size_t cols, std::size_t rows, int tall_pixels);

// Writes one PNG image of `rows` rows of `cols` pixels, 8-bit greyscale
// with square pixels, from `grey`: the rows one after another, a byte a
// pixel, 0 black and 255 white (sRGB greys, as pm_view_row gives
// them). Returns as pm_writepng does.
int pm_writepng_grey(std::FILE* f, const unsigned char* grey, std::size_t cols, std::size_t rows);

// Flushes standard output; a failure to write is reported through
// pm_error as "Cannot write to standard output: <reason>".
void pm_flush_stdout();

// Reports a fatal error as "<program>: <message>" on standard error and
// ends the program with status 1. The message is a printf format and ends
// in a newline.
[[noreturn]] void pm_error(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(PM_PRINTF_FORMAT, 1, 2)))
#endif
    ;

// Reports a failure that does not end the program, as "<program>:
// <message>" on standard error, as pm_error reports (a printf format ending
// in a newline); the program goes on.
void pm_message(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(PM_PRINTF_FORMAT, 1, 2)))
#endif
    ;

// Refuses through pm_error, before anything is allocated for it, a picture
// of cols x rows pixels that has more than max_pixels of them (0: no
// limit): "Picture too large: 720 x 16384 pixels, more than the limit of
// 1000000 pixels".
void pm_check_pixels(std::uint64_t cols, std::uint64_t rows, std::uint64_t max_pixels);

// The name pm_error puts before its messages (pbm_init sets it).
void pm_set_program_name(const char* name);

// PBM input. Formats: the plain form ("P1") and the raw form ("P4").
enum { pbm_plain_format = 1, pbm_raw_format = 4 };

// Reads the header of a PBM image: the magic, then the width and the
// height as decimal numbers, with whitespace (space, TAB, CR, LF, VT, FF)
// and comments ('#' to the end of the line) before each number. In the raw
// form the one whitespace character after the height is read too. Anything
// else is reported through pm_error.
void pbm_readpbminit(std::FILE* f, int* cols, int* rows, int* format);

// Reads the next row of `cols` pixels into `packed`, (cols + 7) / 8 bytes,
// the leftmost pixel in the most significant bit, 1 black, the bits past
// the last pixel 0. A raster that ends early, or in the plain form a
// character that is not a digit 0 or 1, whitespace or a comment, is
// reported through pm_error.
void pbm_readpbmrow_packed(std::FILE* f, unsigned char* packed, int cols, int format);

// Any portable map: PBM (above), PGM (greyscale), PPM (colour) and PAM.
// The format is the digit after the "P" of the magic.
enum { pgm_plain_format = 2, ppm_plain_format = 3, pgm_raw_format = 5, ppm_raw_format = 6, pam_format = 7 };

// What the header of a portable map says.
struct pm_map_info {
    int format; // pbm_plain_format ... pam_format
    int cols;
    int rows;
    int maxval; // the sample value of full intensity, 1 to 65535; 1 for PBM
    int depth;  // samples per pixel: 1 grey (PBM, PGM, PAM BLACKANDWHITE or
                // GRAYSCALE), 2 grey and alpha, 3 RGB (PPM, PAM RGB), 4 RGB
                // and alpha (PAM RGB_ALPHA)
};

// Reads the header of a PBM, PGM, PPM or PAM image. PBM, PGM and PPM: the
// magic, then width, height and (but for PBM) maxval as decimal numbers,
// with whitespace and comments before each; in the raw forms the one
// whitespace character after the last is read too. PAM: the magic "P7"
// alone on its line, then lines WIDTH, HEIGHT, DEPTH, MAXVAL, TUPLTYPE
// (BLACKANDWHITE, GRAYSCALE or RGB, each also with _ALPHA; the DEPTH it
// has when left out) in any order, blank lines and comment lines ('#'),
// up to the line ENDHDR. A maxval outside 1 to 65535, a DEPTH that is not
// the TUPLTYPE's, and anything else that is not such a header are reported
// through pm_error, and so is a picture of more pixels (cols x rows) than
// pm_set_max_map_pixels allows.
void pm_readmapinit(std::FILE* f, pm_map_info* info);

// The most pixels a picture read by pm_readmapinit may have: 0, the
// default, for no limit. Programs set it from their pixel limit.
void pm_set_max_map_pixels(std::uint64_t max_pixels);

// The bytes of one row as the raw forms store it: for PBM the packed bits
// as pbm_readpbmrow_packed gives them; otherwise cols x depth samples, one
// byte each when maxval is at most 255, else two, the most significant
// first. SIZE_MAX when that does not fit in a size_t.
std::size_t pm_map_row_bytes(const pm_map_info* info);

// Reads the next row into `row`, pm_map_row_bytes(info) bytes, in the raw
// form whatever the input's form. A raster that ends early, a sample over
// the maxval, or in a plain form anything but decimal numbers, whitespace
// and comments, is reported through pm_error.
void pm_readmaprow(std::FILE* f, const pm_map_info* info, unsigned char* row);

// The grey of a pixel, exactly, on a scale from 0 (black) to
// pm_grey_white(info): Y = 0.299 R + 0.587 G + 0.114 B for colour, the
// sample itself for grey, and with alpha A the pixel over white,
// Y' = (Y A + maxval (maxval - A)) / maxval. The scale is
// 1000 x maxval x maxval, so that every such grey is a whole number.
std::uint64_t pm_grey_white(const pm_map_info* info);

// The grey of every pixel of a row read by pm_readmaprow, into grey[0] to
// grey[cols - 1].
void pm_grey_row(const pm_map_info* info, const unsigned char* row, std::uint64_t* grey);

// Light: what a screen gives out, and so what its dots mix as. Samples of
// PGM, PPM and PAM images, and the page's pixels, are sRGB-encoded values;
// the tables below (light_tables.cpp, written by
// testkit/make_light_tables.cpp; light.cpp) turn them into light by the sRGB transfer
// function and back, so that every system gives the same bytes without
// computing a power at run time.

// Light runs from 0 (black) to pm_light_white (white): 24 fraction bits.
constexpr std::uint32_t pm_light_white = 1u << 24;

// The light of every 16-bit sRGB sample s (0 to 65535), rounded to
// nearest: strictly increasing, from 0 to pm_light_white. The table is
// kept as its changes of step (pm_srgb_light_changes, two bits each) and
// added up on the first call; safe to call from any thread.
const std::uint32_t* pm_srgb_to_linear();
extern const std::uint32_t pm_srgb_light_first_step;
extern const std::uint32_t pm_srgb_light_changes[4096];

// For k = 1 to 255, the least light (rounded up) that the 8-bit sRGB grey
// k stands for: the light l is shown as the largest k with
// l >= pm_srgb8_from_light[k]; element 0 is 0.
extern const std::uint32_t pm_srgb8_from_light[256];

// The Rec. 709 luminance of linear R, G and B: 0.2126, 0.7152 and 0.0722,
// in 65536ths that add up to exactly 65536, so that a grey's luminance is
// its light.
constexpr std::uint32_t pm_luminance_red = 13933;
constexpr std::uint32_t pm_luminance_green = 46871;
constexpr std::uint32_t pm_luminance_blue = 4732;
static_assert(pm_luminance_red + pm_luminance_green + pm_luminance_blue == 65536);

// A sample of maxval 1 to 65535 as a 16-bit sample, exactly rounded:
// s x 65535 / maxval, halves up.
constexpr std::uint32_t pm_sample_to_16(std::uint32_t s, std::uint32_t maxval) {
    return static_cast<std::uint32_t>((2 * std::uint64_t{s} * 65535 + maxval) / (2 * std::uint64_t{maxval}));
}

// num x 2^24 / den on the scale of light, for 0 <= num <= den < 2^52:
// rounded down, or to nearest (halves up) when `nearest`. Exact, in 64-bit
// arithmetic.
constexpr std::uint64_t pm_light_fraction(std::uint64_t num, std::uint64_t den, int nearest) {
    std::uint64_t q = num / den, r = num % den;
    for (int step = 0; step < 2; ++step) {
        r <<= 12;
        q = (q << 12) + r / den;
        r %= den;
    }
    return q + (nearest && 2 * r >= den ? 1 : 0);
}

// The 8-bit sRGB grey (0 to 255) that shows the light num / den, for
// 0 <= num <= den (exactly when den < 2^52).
int pm_srgb8_of_light(std::uint64_t num, std::uint64_t den);

// Reduction: a picture made smaller, each pixel of the result the exact
// area average of the pixels it covers, row by row, in whole numbers.
// Source rows come in order, each with a weight (the height it stands
// for: 1, or 2 for a row shown twice), so the picture is never held
// whole. The caller chooses what the values are (light, for a picture
// shown truly) and divides the sums by pm_reducer::divisor.
struct pm_reducer {
    std::size_t src_cols = 0, out_cols = 0;
    std::uint64_t src_height = 0; // the sum of the rows' weights
    std::uint64_t out_rows = 0;
    std::uint64_t divisor = 0;    // every output sum over this is the average
    std::uint64_t fed = 0;        // weight fed so far
    std::uint64_t done = 0;       // output rows completed
    std::vector<std::uint32_t> column;  // per source column: the output column it starts in
    std::vector<std::uint32_t> share;   // and how much of it falls there (of out_cols)
    std::vector<std::uint64_t> across;  // the source row reduced across
    std::vector<std::uint64_t> sums;    // the output row being gathered
};

// Starts reducing `src_cols` columns and rows of total weight `src_height`
// to `out_cols` x `out_rows`, values 0 to max_value. Returns 0, or -1 (and
// starts nothing) when a size is 0, the result would be larger than the
// source in either direction, or max_value x src_cols x src_height does
// not fit in 64 bits. May throw std::bad_alloc.
int pm_reduce_begin(pm_reducer* r, std::size_t src_cols, std::uint64_t src_height, std::size_t out_cols,
                    std::uint64_t out_rows, std::uint64_t max_value);

// Feeds the next source row, src_cols values, of weight 1 or more; writes
// the output rows it completes to `out` (out_cols sums each, one row
// after another; at most `weight` rows) and returns how many. Rows past
// src_height are ignored.
int pm_reduce_row(pm_reducer* r, const std::uint64_t* values, int weight, std::uint64_t* out);

// pm_reduce_row in its two steps, for callers that reduce a row across in
// a way of their own: pm_reduce_across puts the row's sums across in
// r->across (out_cols of them: each output column's sum of value x
// overlap, a source column being out_cols units wide); pm_reduce_down adds
// r->across down with the row's weight, as pm_reduce_row does.
void pm_reduce_across(pm_reducer* r, const std::uint64_t* values);
int pm_reduce_down(pm_reducer* r, int weight, std::uint64_t* out);

// The fitted size of a picture of `cols` x `height` (its rows' weights
// added up) within a box of box_cols x box_rows: the picture's own size
// when it fits, else the largest size of its proportions (rounded to
// nearest) that fits, at least 1 x 1. Sizes of 0 give 0 x 0; sizes are
// below 2^31.
void pm_fit_size(std::uint64_t cols, std::uint64_t height, std::uint64_t box_cols, std::uint64_t box_rows,
                 std::uint64_t* fit_cols, std::uint64_t* fit_rows);

// A bilevel picture shown at another size (smaller, for a thumbnail or a
// narrow window, or larger), each pixel of the screen the average in
// light of the pixels it covers: where it is made smaller, the pixels are
// first taken in pairs across and down (each the light of its 2 x 2
// block, a lone last pixel counting for its block), so that the finest
// patterns, a checkerboard's or a dither's, come out as the even grey of
// their light and not as moiré; each pixel of that is repeated a whole
// number of times to outnumber the screen's, and their exact area average
// taken. A picture at its own size shows its own pixels. Rows come in
// order, each with a weight (1, or 2 for a PCW row shown twice: a row of
// weight 2 is a pair by itself), so the picture is never held whole.
struct pm_view {
    std::size_t src_cols = 0, out_cols = 0;
    std::uint64_t src_height = 0, out_rows = 0; // the height: the sum of the rows' weights
    int halve_x = 0, halve_y = 0;               // pixels taken in pairs across, down
    std::size_t repeat_x = 1;                   // and then repeated
    std::uint64_t repeat_y = 1;
    std::uint64_t fed = 0;                      // weight fed so far
    int pending = 0;                            // 1 when the first row of a pair waits
    pm_reducer box;                             // the second stage
    std::vector<unsigned char> pixels;          // a packed row unpacked, or an odd one made even
    std::vector<std::uint64_t> first;           // a row of the first stage across, repeated
    std::vector<std::uint32_t> whole_begin;     // per screen column, the first-stage columns it
    std::vector<std::uint32_t> whole_end;       // wholly holds, [begin, end), when not repeated
    std::vector<std::uint64_t> row_across;      // the row's sums across, for the screen's columns
    std::vector<std::uint64_t> pending_across;  // and those of the first row of a pair
    std::vector<std::uint64_t> sums;            // the rows the second stage completes
    std::vector<std::uint64_t> grey_sums;       // for greys 1 to 255, the least sum that shows each
};

// Starts showing a picture of `src_cols` columns and rows of total weight
// `src_height` at `out_cols` x `out_rows`. Returns 0, or -1 (and starts
// nothing) when a size is 0 or the work would not fit in 64 bits. May
// throw std::bad_alloc.
int pm_view_begin(pm_view* v, std::size_t src_cols, std::uint64_t src_height, std::size_t out_cols,
                  std::uint64_t out_rows);

// Feeds the next row of src_cols one-byte pixels (0 white, 1 black, as
// the converter's plane holds them), of weight 1 or more; writes the rows
// of the screen it completes at `grey`, out_cols 8-bit sRGB greys each (0
// black, 255 white), one after another, and returns how many. `grey` has
// room for every row still to come. Rows past src_height are ignored.
int pm_view_row(pm_view* v, const unsigned char* pixels, int weight, unsigned char* grey);

// The same for a packed row as a raw PBM holds it, a set bit black, the
// first pixel in the high bit.
int pm_view_packed_row(pm_view* v, const unsigned char* bits, int weight, unsigned char* grey);

// In-process callers (the tests, the fuzzers, the web page, the disk
// reader) run a whole program's work through pm_run_caught: while `run` is
// running, pm_error prints nothing and, instead of ending the process, ends
// `run` by an exception that pm_run_caught catches. Returns 0 when `run`
// returned, or -1 with pm_error's message (ending in a newline) in
// `message`. This is the only place the library's fatal reports do not end
// the process. Runs in different threads keep apart: each thread's
// pm_error ends its own run.
int pm_run_caught(void (*run)(void* context), void* context, char* message, std::size_t message_size);

// A message of pm_error's without its closing newline, for a caller that
// puts it in words of its own (a host's error, a listing's note).
std::string pm_message_line(const std::string& message);

// What a run over bytes in memory gave.
struct pm_bytes_result {
    std::vector<unsigned char> output; // what it wrote; empty when it failed
    std::size_t consumed = 0;          // input bytes it read
    std::string message;               // pm_error's message (with its newline) when it failed
};

// Runs run(context, in, out) through pm_run_caught, with `in` a stream that
// reads the `size` bytes at `data` (none at all when size is 0) and `out` a
// stream whose bytes end in result->output. Returns 0, or -1 with the
// message in result->message. Every in-process caller goes through here.
int pm_run_on_bytes(void (*run)(void* context, std::FILE* in, std::FILE* out), void* context,
                    const unsigned char* data, std::size_t size, pm_bytes_result* result);
