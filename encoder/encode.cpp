// The encoding: rows of a portable map in, the smallest MDA body out. A
// PBM's rows are taken as they are; other rows go through their light (or
// grey), brightness and contrast, --fit, -s, and the dithering, one row at
// a time.
#include "encoder.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "dither.h"
#include "light.h"
#include "maplib.h"
#include "mda_format.h"
#include "packets.h"

const char encoder_squash_conflict[] =
    "-s and -d do not go together: -s halves a picture of square pixels, -d one with every row twice";
const char encoder_fit_conflict[] =
    "--fit and -d do not go together: --fit scales a picture of square pixels, -d is for one with every row twice";

namespace {

// --fit takes pictures up to this wide (the widest MDA file), and of at
// most this many pixels in all, so that its sums of light stay within 64
// bits.
constexpr int max_fit_input_cols = 8 * mda_max_bytes_per_row;
constexpr std::uint64_t max_fit_input_pixels = std::uint64_t{1} << 38;

// The record of one encoding.
struct encoding_state {
    encode_flags flags;
    pm_map_info map;   // the input's header
    int cols;          // pixels per row of the picture stored (after --fit)
    int in_rows;       // rows before -s or -d: the input's, or after --fit
    int bytes_per_row; // W
    int halved;        // -d or -s: each output row from two input rows
    int rows;          // H: the input rows, or half of them (rounded up)
    int grey_input;    // 1 when rows go through their light and the dithering
    int fitting;       // --fit makes the picture smaller
    std::vector<unsigned char> raw;    // grey input: an input row as stored
    light_state light;                 // how its samples become values
    pm_reducer reducer;                // --fit
    std::vector<std::uint64_t> values; // with --fit, an input row's values
    std::vector<std::uint64_t> sums;   // and the reduced row's sums
    std::vector<std::uint64_t> grey;   // the values of the output row
    std::vector<std::uint64_t> second; // with -s, the values of its second row
    std::uint64_t white;               // the value of white (twice a row's with -s)
    dither_state dither;
    std::vector<unsigned char> row;   // the source row being encoded, W bytes
    std::vector<unsigned char> prev;  // the row before it
    std::vector<unsigned char> delta; // row XOR prev
    packet_plan plain;                // the packets of row
    packet_plan xored;                // the packets of delta
    std::vector<unsigned char> body;  // the encoded body so far
    int run_byte;   // byte runs: the 00 or FF byte being counted, or -1
    int run_length; // and how many so far (1 to 256)
};

encoding_state enc;

void release_encoding() {
    enc = encoding_state{};
}

void append_byte(int b) {
    enc.body.push_back(static_cast<unsigned char>(b));
}

// The cheapest record for the row in enc.row: a repeat of the row before
// (1 byte), a fill (2), or packets (1 + their bytes) of the row itself or
// of its XOR with the row before, whichever is fewer bytes. The first row
// never refers to the row before: other readers may not start from zeros.
void append_row_record(int first) {
    const int w = enc.bytes_per_row;
    const unsigned char* row = enc.row.data();
    const unsigned char* prev = enc.prev.data();
    if (!first && std::memcmp(row, prev, static_cast<std::size_t>(w)) == 0) {
        append_byte(3);
        return;
    }
    int uniform = 1;
    for (int x = 1; x < w && uniform; ++x)
        uniform = row[x] == row[0];
    if (uniform) {
        append_byte(0);
        append_byte(row[0]);
        return;
    }
    const int plain_size = plan_packets(row, w, &enc.plain);
    if (!first) {
        unsigned char* delta = enc.delta.data();
        for (int x = 0; x < w; ++x)
            delta[x] = static_cast<unsigned char>(row[x] ^ prev[x]);
        if (plan_packets(delta, w, &enc.xored) < plain_size) {
            append_byte(2);
            append_packets(delta, w, &enc.xored, &enc.body);
            return;
        }
    }
    append_byte(1);
    append_packets(row, w, &enc.plain, &enc.body);
}

void end_run() {
    if (enc.run_byte >= 0) {
        append_byte(enc.run_byte);
        append_byte(enc.run_length & 0xFF); // 256 is 0
        enc.run_byte = -1;
    }
}

// Byte runs: maximal runs of 00 and FF bytes (at most 256, across row
// ends), every other byte as itself.
void append_byte_runs() {
    for (int x = 0; x < enc.bytes_per_row; ++x) {
        const int b = enc.row[x];
        if (b == 0x00 || b == 0xFF) {
            if (b == enc.run_byte && enc.run_length < 256) {
                ++enc.run_length;
                continue;
            }
            end_run();
            enc.run_byte = b;
            enc.run_length = 1;
        } else {
            end_run();
            append_byte(b);
        }
    }
}

void check_flags() {
    const encode_flags& f = enc.flags;
    if (f.squash && f.doubled)
        pm_error("%s\n", encoder_squash_conflict);
    if (f.dither < dither_floyd_steinberg || f.dither > dither_threshold)
        pm_error("Unknown dithering method %d\n", f.dither);
    if (f.threshold < 0 || f.threshold > 100)
        pm_error("The threshold must be 0 to 100, not %d\n", f.threshold);
    if (f.light != light_linear && f.light != light_gamma)
        pm_error("Unknown light model %d\n", f.light);
    if (f.brightness < -100 || f.brightness > 100)
        pm_error("The brightness must be -100 to 100, not %d\n", f.brightness);
    if (f.contrast < -100 || f.contrast > 100)
        pm_error("The contrast must be -100 to 100, not %d\n", f.contrast);
    if (f.fit_width < 0 || f.fit_height < 0 || (f.fit_width == 0) != (f.fit_height == 0))
        pm_error("Invalid size to fit (%d x %d)\n", f.fit_width, f.fit_height);
    if (f.fit_width != 0 && f.doubled)
        pm_error("%s\n", encoder_fit_conflict);
}

// The size --fit gives the picture: within the box, its proportions kept
// (never enlarged), the width rounded down to a multiple of 8 when it is
// reduced, so that no white pads the rows, and the height worked out
// again from that width. A box narrower than 8 pixels gives a picture at
// least that wide the width of 8, one byte, the narrowest an MDA file
// holds.
void fit_size(int* cols, int* rows) {
    std::uint64_t w, h;
    pm_fit_size(static_cast<std::uint64_t>(*cols), static_cast<std::uint64_t>(*rows),
                static_cast<std::uint64_t>(enc.flags.fit_width), static_cast<std::uint64_t>(enc.flags.fit_height), &w,
                &h);
    if (w == static_cast<std::uint64_t>(*cols) && h == static_cast<std::uint64_t>(*rows))
        return;
    const std::uint64_t c = static_cast<std::uint64_t>(*cols), r = static_cast<std::uint64_t>(*rows);
    const std::uint64_t cut = w >= 8 ? w - w % 8 : enc.flags.fit_width < 8 && c >= 8 ? 8 : w;
    if (cut != w) {
        w = cut;
        h = (2 * r * w + c) / (2 * c);
        h = h < 1 ? 1 : h > static_cast<std::uint64_t>(enc.flags.fit_height) ? enc.flags.fit_height : h;
    }
    *cols = static_cast<int>(w);
    *rows = static_cast<int>(h);
}

void read_dimensions(std::FILE* in) {
    check_flags();
    pm_readmapinit(in, &enc.map);
    const int in_cols = enc.map.cols;
    enc.cols = enc.map.cols;
    enc.in_rows = enc.map.rows;
    if (enc.cols == 0)
        pm_error("Cannot store a picture 0 pixels wide in an MDA file\n");
    const int bitmap = enc.map.format == pbm_plain_format || enc.map.format == pbm_raw_format;
    const int fit = enc.flags.fit_width != 0;
    enc.grey_input = !bitmap || enc.flags.squash || fit;
    if (!enc.grey_input && (enc.flags.brightness != 0 || enc.flags.contrast != 0))
        pm_error("--brightness and --contrast act on a dithered picture: a PBM is taken as it is, without -s or "
                 "--fit\n");
    char fitted[64] = "";
    if (fit && enc.in_rows > 0) {
        if (enc.cols > max_fit_input_cols ||
            static_cast<std::uint64_t>(enc.cols) * static_cast<std::uint64_t>(enc.in_rows) > max_fit_input_pixels)
            pm_error("Picture too large for --fit: %d x %d pixels (at most %d pixels wide and %llu pixels in "
                     "all)\n",
                     enc.cols, enc.in_rows, max_fit_input_cols, static_cast<unsigned long long>(max_fit_input_pixels));
        fit_size(&enc.cols, &enc.in_rows);
        enc.fitting = enc.cols != in_cols || enc.in_rows != enc.map.rows;
        if (enc.fitting)
            std::snprintf(fitted, sizeof fitted, ", %d x %d after --fit", enc.cols, enc.in_rows);
    }
    const std::int64_t bytes_per_row = (std::int64_t{enc.cols} + 7) / 8;
    enc.halved = enc.flags.doubled || enc.flags.squash;
    const std::int64_t rows = enc.halved ? (std::int64_t{enc.in_rows} + 1) / 2 : enc.in_rows;
    if (bytes_per_row > mda_max_bytes_per_row || rows > mda_max_rows) {
        char halved[48] = "";
        if (enc.halved)
            std::snprintf(halved, sizeof halved, ", %lld rows after %s", static_cast<long long>(rows),
                          enc.flags.squash ? "-s" : "-d");
        pm_error("Picture too large for an MDA file: %d x %d pixels%s%s (at most %d pixels wide and %d rows high)\n",
                 in_cols, enc.map.rows, fitted, halved, 8 * mda_max_bytes_per_row, mda_max_rows);
    }
    enc.bytes_per_row = static_cast<int>(bytes_per_row);
    enc.rows = static_cast<int>(rows);
}

// The body's first reservation is at most this: enough for any realistic
// picture in one go, and small enough for a page with little memory.
constexpr std::size_t max_body_reserve = std::size_t{8} << 20;

void allocate_rows() {
    const std::size_t w = static_cast<std::size_t>(enc.bytes_per_row);
    enc.row.resize(w);
    enc.prev.resize(w);
    enc.delta.resize(w);
    // The largest body the picture can have (a row record of one literal
    // per 129 bytes, or byte runs of single 00 and FF bytes), reserved at
    // once when it is not too large: a body that grows by copying touches
    // every page twice, and large blocks take memory only as it is written.
    const std::size_t per_row = enc.flags.byte_runs ? 2 * w : 1 + w + (w + max_literal - 1) / max_literal;
    const std::size_t rows = static_cast<std::size_t>(enc.rows);
    enc.body.reserve(rows != 0 && per_row > max_body_reserve / rows ? max_body_reserve : per_row * rows);
    if (enc.grey_input) {
        const std::size_t cols = static_cast<std::size_t>(enc.cols);
        enc.raw.resize(pm_map_row_bytes(&enc.map)); // at most 2 MiB within the width limits
        const int linear = enc.flags.light == light_linear && enc.flags.dither != dither_threshold;
        light_begin(&enc.light, &enc.map, linear, enc.flags.brightness, enc.flags.contrast);
        enc.white = enc.light.white;
        if (enc.fitting) {
            if (pm_reduce_begin(&enc.reducer, static_cast<std::size_t>(enc.map.cols),
                                static_cast<std::uint64_t>(enc.map.rows), cols, static_cast<std::uint64_t>(enc.in_rows),
                                pm_light_white) != 0)
                pm_error("Picture too large for --fit\n"); // the limits checked above keep within its bounds
            enc.values.resize(static_cast<std::size_t>(enc.map.cols));
            enc.sums.resize(cols);
            enc.white = pm_light_white;
        }
        enc.grey.resize(cols);
        if (enc.flags.squash) {
            enc.second.resize(cols);
            enc.white *= 2;
        }
        dither_begin(&enc.dither, enc.flags.dither, enc.flags.threshold, enc.cols);
    }
}

// The next input row's values into `out`.
void read_values(std::FILE* in, std::uint64_t* out) {
    pm_readmaprow(in, &enc.map, enc.raw.data());
    light_row(&enc.light, &enc.map, enc.raw.data(), out);
}

// The next row before -s into `out`: an input row's values, or with --fit
// the next reduced row, from as many input rows as it takes (one or more),
// each value in light (the encoded grey with gamma) on the scale of
// pm_light_white. An average is rounded to the nearest, but only a row
// of pure black or pure white gives pure black or pure white.
void read_stage_row(std::FILE* in, std::uint64_t* out) {
    if (!enc.fitting) {
        read_values(in, out);
        return;
    }
    const std::size_t in_cols = static_cast<std::size_t>(enc.map.cols), cols = static_cast<std::size_t>(enc.cols);
    std::uint64_t* values = enc.values.data();
    for (;;) {
        read_values(in, values);
        if (!enc.light.linear) {
            const std::uint64_t white = enc.light.white;
            for (std::size_t x = 0; x < in_cols; ++x) {
                const std::uint64_t v = pm_light_fraction(values[x], white, 1);
                values[x] = v == 0 && values[x] != 0               ? 1
                            : v == pm_light_white && values[x] != white ? pm_light_white - 1
                                                                         : v;
            }
        }
        if (pm_reduce_row(&enc.reducer, values, 1, enc.sums.data()) == 1)
            break;
    }
    const std::uint64_t d = enc.reducer.divisor, full = d * pm_light_white;
    for (std::size_t x = 0; x < cols; ++x) {
        const std::uint64_t sum = enc.sums[x], v = (sum + d / 2) / d;
        out[x] = v == 0 && sum != 0 ? 1 : v == pm_light_white && sum != full ? pm_light_white - 1 : v;
    }
}

// The values of output row y into enc.grey: its row, with -s the sum of
// its two (an odd last row twice), with -d the first of its two.
void read_grey_row(std::FILE* in, int pair) {
    std::uint64_t* grey = enc.grey.data();
    read_stage_row(in, grey);
    if (pair) {
        if (enc.flags.squash) {
            read_stage_row(in, enc.second.data());
            const std::uint64_t* second = enc.second.data();
            for (int x = 0; x < enc.cols; ++x)
                grey[x] += second[x];
        } else {
            pm_readmaprow(in, &enc.map, enc.raw.data()); // -d: the second copy
        }
    } else if (enc.flags.squash) {
        for (int x = 0; x < enc.cols; ++x)
            grey[x] *= 2;
    }
}

// Reads the input rows of output row y and makes enc.row from them, as
// MDA bytes: by default a set bit is white, so the PBM bits (1 black) are
// inverted; the columns that round the width up to whole bytes are white
// either way.
void read_row(std::FILE* in, int y) {
    const int pair = enc.halved && 2 * std::int64_t{y} + 1 < enc.in_rows;
    if (enc.grey_input) {
        read_grey_row(in, pair);
        dither_row(&enc.dither, enc.grey.data(), enc.white, enc.row.data());
    } else {
        pbm_readpbmrow_packed(in, enc.row.data(), enc.cols, enc.map.format);
        if (pair) // the second copy of the row, with -d
            pbm_readpbmrow_packed(in, enc.delta.data(), enc.cols, enc.map.format);
    }
    if (!enc.flags.inverted)
        for (int x = 0; x < enc.bytes_per_row; ++x)
            enc.row[x] = static_cast<unsigned char>(~enc.row[x]);
}

void encode_body(std::FILE* in) {
    enc.run_byte = -1;
    for (int y = 0; y < enc.rows; ++y) {
        read_row(in, y);
        if (enc.flags.byte_runs)
            append_byte_runs();
        else
            append_row_record(y == 0);
        enc.prev.swap(enc.row);
    }
    end_run();
}

void write_file(std::FILE* out) {
    unsigned char header[mda_body_offset];
    mda_write_header(header, mda_area_magic, enc.flags.byte_runs ? mda_byte_runs_version : mda_row_packets_version,
                     enc.rows, enc.bytes_per_row);
    const std::size_t size = enc.body.size();
    const int written = std::fwrite(header, 1, sizeof header, out) == sizeof header &&
                        (size == 0 || std::fwrite(enc.body.data(), 1, size, out) == size);
    if (!written || std::fflush(out) != 0)
        pm_error("Cannot write to standard output: %s\n", std::strerror(pm_write_errno()));
}

void run_encoding(void* context, std::FILE* in, std::FILE* out) {
    encode_pbm(in, out, *static_cast<const encode_flags*>(context));
}

} // namespace

void encode_pbm(std::FILE* in, std::FILE* out, encode_flags flags) {
    release_encoding();
    enc.flags = flags;
    try {
        read_dimensions(in);
        allocate_rows();
        encode_body(in);
    } catch (const std::bad_alloc&) {
        release_encoding();
        pm_error("Not enough memory for encoding.\n");
    } catch (const std::length_error&) { // a buffer larger than the system allows
        release_encoding();
        pm_error("Not enough memory for encoding.\n");
    }
    write_file(out);
    release_encoding();
}

int encode_pbm_bytes(const unsigned char* data, std::size_t size, encode_flags flags, pm_bytes_result* result) {
    const int status = pm_run_on_bytes(run_encoding, &flags, data, size, result);
    release_encoding();
    return status;
}
