// The encoding: rows of a portable map in, the smallest MDA body out. A
// PBM's rows are taken as they are; other rows go through their grey,
// halved with -s, and the dithering.
#include "encoder.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "dither.h"
#include "maplib.h"
#include "mda_format.h"
#include "packets.h"

const char encoder_squash_conflict[] =
    "-s and -d do not go together: -s halves a picture of square pixels, -d one with every row twice";

namespace {

// The record of one encoding.
struct encoding_state {
    encode_flags flags;
    pm_map_info map;   // the input's header
    int cols;          // pixels per input row
    int in_rows;       // input rows
    int bytes_per_row; // W
    int halved;        // -d or -s: each output row from two input rows
    int rows;          // H: the input rows, or half of them (rounded up)
    int grey_input;    // 1 when rows go through their grey and the dithering
    std::vector<unsigned char> raw;    // grey input: an input row as stored
    std::vector<std::uint64_t> grey;   // the grey of the output row
    std::vector<std::uint64_t> second; // with -s, the grey of its second input row
    std::uint64_t white;               // the grey of white (twice a row's with -s)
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

void read_dimensions(std::FILE* in) {
    if (enc.flags.squash && enc.flags.doubled)
        pm_error("%s\n", encoder_squash_conflict);
    if (enc.flags.dither < dither_floyd_steinberg || enc.flags.dither > dither_threshold)
        pm_error("Unknown dithering method %d\n", enc.flags.dither);
    if (enc.flags.threshold < 0 || enc.flags.threshold > 100)
        pm_error("The threshold must be 0 to 100, not %d\n", enc.flags.threshold);
    pm_readmapinit(in, &enc.map);
    enc.cols = enc.map.cols;
    enc.in_rows = enc.map.rows;
    if (enc.cols == 0)
        pm_error("Cannot store a picture 0 pixels wide in an MDA file\n");
    enc.bytes_per_row = static_cast<int>((static_cast<long>(enc.cols) + 7) / 8);
    enc.halved = enc.flags.doubled || enc.flags.squash;
    enc.rows = enc.halved ? static_cast<int>((static_cast<long>(enc.in_rows) + 1) / 2) : enc.in_rows;
    if (enc.bytes_per_row > mda_max_bytes_per_row || enc.rows > mda_max_rows) {
        char halved[48] = "";
        if (enc.halved)
            std::snprintf(halved, sizeof halved, ", %d rows after %s", enc.rows, enc.flags.squash ? "-s" : "-d");
        pm_error("Picture too large for an MDA file: %d x %d pixels%s (at most %d pixels wide and %d rows high)\n",
                 enc.cols, enc.in_rows, halved, 8 * mda_max_bytes_per_row, mda_max_rows);
    }
    const int bitmap = enc.map.format == pbm_plain_format || enc.map.format == pbm_raw_format;
    enc.grey_input = !bitmap || enc.flags.squash;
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
        enc.raw.resize(pm_map_row_bytes(&enc.map)); // at most 2 MiB within the width limit
        enc.grey.resize(cols);
        if (enc.flags.squash)
            enc.second.resize(cols);
        enc.white = pm_grey_white(&enc.map) * (enc.flags.squash ? 2 : 1);
        dither_begin(&enc.dither, enc.flags.dither, enc.flags.threshold, enc.cols);
    }
}

// The grey of output row y into enc.grey: its input row, with -s the sum
// of its two (an odd last row twice), with -d the first of its two.
void read_grey_row(std::FILE* in, int pair) {
    pm_readmaprow(in, &enc.map, enc.raw.data());
    pm_grey_row(&enc.map, enc.raw.data(), enc.grey.data());
    std::uint64_t* grey = enc.grey.data();
    if (pair) {
        pm_readmaprow(in, &enc.map, enc.raw.data());
        if (enc.flags.squash) {
            pm_grey_row(&enc.map, enc.raw.data(), enc.second.data());
            const std::uint64_t* second = enc.second.data();
            for (int x = 0; x < enc.cols; ++x)
                grey[x] += second[x];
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
    const int pair = enc.halved && 2 * static_cast<long>(y) + 1 < enc.in_rows;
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
    }
    write_file(out);
    release_encoding();
}

int encode_pbm_bytes(const unsigned char* data, std::size_t size, encode_flags flags, pm_bytes_result* result) {
    const int status = pm_run_on_bytes(run_encoding, &flags, data, size, result);
    release_encoding();
    return status;
}
