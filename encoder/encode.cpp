// The encoding: PBM rows in, the smallest MDA body out.
#include "encoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "maplib.h"
#include "mda_format.h"

namespace {

// Packet limits of the row-packet body.
constexpr int max_literal = 129; // header byte p = 0..128 gives p + 1 bytes
constexpr int max_run = 128;     // header byte p = 129..255 gives 257 - p bytes

// One packet plan: cost[i] is the fewest bytes that produce the first i
// bytes of a row, and last[i] the length of the last packet of that plan,
// positive for a literal, negative for a run.
struct packet_plan {
    int* cost;
    int* last;
};

// The record of one encoding.
struct encoding_state {
    encode_flags flags;
    int cols;          // pixels per input row
    int in_rows;       // input rows
    int format;        // pbm_plain_format or pbm_raw_format
    int bytes_per_row; // W
    int rows;          // H: the input rows, or every other one with -d
    unsigned char* row;   // the source row being encoded, W bytes
    unsigned char* prev;  // the row before it
    unsigned char* delta; // row XOR prev
    packet_plan plain;    // the packets of row
    packet_plan xored;    // the packets of delta
    int* window;          // plan_packets' candidates, then a plan's packets
    unsigned char* body;  // the encoded body so far
    std::size_t body_size;
    std::size_t body_capacity;
    int run_byte;   // byte runs: the 00 or FF byte being counted, or -1
    int run_length; // and how many so far (1 to 256)
};

encoding_state enc;

void release_encoding() {
    std::free(enc.row);
    std::free(enc.prev);
    std::free(enc.delta);
    std::free(enc.plain.cost);
    std::free(enc.plain.last);
    std::free(enc.xored.cost);
    std::free(enc.xored.last);
    std::free(enc.window);
    std::free(enc.body);
    enc = encoding_state{};
}

[[noreturn]] void out_of_memory() {
    release_encoding();
    pm_error("Not enough memory for encoding.\n");
}

void* allocate(std::size_t count, std::size_t size) {
    void* p = std::calloc(count, size);
    if (p == nullptr)
        out_of_memory();
    return p;
}

void append(const unsigned char* bytes, std::size_t n) {
    if (enc.body_capacity - enc.body_size < n) {
        std::size_t capacity = enc.body_capacity != 0 ? enc.body_capacity : 4096;
        while (capacity - enc.body_size < n) {
            if (capacity > SIZE_MAX / 2)
                out_of_memory();
            capacity *= 2;
        }
        void* grown = std::realloc(enc.body, capacity);
        if (grown == nullptr)
            out_of_memory();
        enc.body = static_cast<unsigned char*>(grown);
        enc.body_capacity = capacity;
    }
    std::memcpy(enc.body + enc.body_size, bytes, n);
    enc.body_size += n;
}

void append_byte(int b) {
    const unsigned char c = static_cast<unsigned char>(b);
    append(&c, 1);
}

// The fewest bytes of packets for t[0] to t[n - 1], with the plan in `plan`.
//
// A literal of L bytes costs 1 + L, a run 2 whatever its length. Cost is
// never lower for a longer prefix (a plan for i + 1 bytes, its last packet
// shortened by one, serves for i bytes at no more cost), so:
// - of the runs that can end at i, the longest is best;
// - the best literal ending at i starts at the j in [i - 129, i - 1] with
//   the least cost[j] - j, which a sliding-window minimum keeps at hand.
int plan_packets(const unsigned char* t, int n, packet_plan plan) {
    int* cost = plan.cost;
    int* last = plan.last;
    int* window = enc.window; // start points j, cost[j] - j increasing
    int head = 0;
    int tail = 0;
    int run = 0; // equal bytes ending at t[i - 1]
    cost[0] = 0;
    for (int i = 1; i <= n; ++i) {
        const int j = i - 1;
        while (tail > head && cost[window[tail - 1]] - window[tail - 1] >= cost[j] - j)
            --tail;
        window[tail++] = j;
        while (window[head] < i - max_literal)
            ++head;
        const int start = window[head];
        cost[i] = cost[start] + 1 + (i - start);
        last[i] = i - start;
        run = i >= 2 && t[i - 1] == t[i - 2] ? run + 1 : 1;
        if (run >= 2) {
            const int length = run < max_run ? run : max_run;
            if (cost[i - length] + 2 <= cost[i]) {
                cost[i] = cost[i - length] + 2;
                last[i] = -length;
            }
        }
    }
    return cost[n];
}

// Appends the packets of a plan made by plan_packets for t[0] to t[n - 1].
void append_packets(const unsigned char* t, int n, packet_plan plan) {
    int count = 0;
    for (int i = n; i > 0; i -= plan.last[i] > 0 ? plan.last[i] : -plan.last[i])
        enc.window[count++] = plan.last[i];
    int at = 0;
    while (count > 0) {
        const int length = enc.window[--count];
        if (length > 0) {
            append_byte(length - 1);
            append(t + at, static_cast<std::size_t>(length));
            at += length;
        } else {
            append_byte(257 + length);
            append_byte(t[at]);
            at -= length;
        }
    }
}

// The cheapest record for the row in enc.row: a repeat of the row before
// (1 byte), a fill (2), or packets (1 + their bytes) of the row itself or
// of its XOR with the row before, whichever is fewer bytes. The first row
// never refers to the row before: other readers may not start from zeros.
void append_row_record(int first) {
    const int w = enc.bytes_per_row;
    const unsigned char* row = enc.row;
    if (!first && std::memcmp(row, enc.prev, static_cast<std::size_t>(w)) == 0) {
        append_byte(3);
        return;
    }
    int uniform = 1;
    for (int x = 1; x < w && uniform; ++x)
        uniform = row[x] == row[0];
    if (uniform) {
        const unsigned char fill[2] = {0, row[0]};
        append(fill, 2);
        return;
    }
    const int plain_size = plan_packets(row, w, enc.plain);
    if (!first) {
        for (int x = 0; x < w; ++x)
            enc.delta[x] = static_cast<unsigned char>(row[x] ^ enc.prev[x]);
        if (plan_packets(enc.delta, w, enc.xored) < plain_size) {
            append_byte(2);
            append_packets(enc.delta, w, enc.xored);
            return;
        }
    }
    append_byte(1);
    append_packets(row, w, enc.plain);
}

void end_run() {
    if (enc.run_byte >= 0) {
        const unsigned char code[2] = {static_cast<unsigned char>(enc.run_byte),
                                       static_cast<unsigned char>(enc.run_length & 0xFF)}; // 256 is 0
        append(code, 2);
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
    pbm_readpbminit(in, &enc.cols, &enc.in_rows, &enc.format);
    if (enc.cols == 0)
        pm_error("Cannot store a picture 0 pixels wide in an MDA file\n");
    enc.bytes_per_row = static_cast<int>((static_cast<long>(enc.cols) + 7) / 8);
    enc.rows = enc.flags.doubled ? static_cast<int>((static_cast<long>(enc.in_rows) + 1) / 2) : enc.in_rows;
    if (enc.bytes_per_row > mda_max_bytes_per_row || enc.rows > mda_max_rows) {
        char halved[48] = "";
        if (enc.flags.doubled)
            std::snprintf(halved, sizeof halved, ", %d rows after -d", enc.rows);
        pm_error("Picture too large for an MDA file: %d x %d pixels%s (at most %d pixels wide and %d rows high)\n",
                 enc.cols, enc.in_rows, halved, 8 * mda_max_bytes_per_row, mda_max_rows);
    }
}

void allocate_rows() {
    const std::size_t w = static_cast<std::size_t>(enc.bytes_per_row);
    enc.row = static_cast<unsigned char*>(allocate(w, 1));
    enc.prev = static_cast<unsigned char*>(allocate(w, 1));
    enc.delta = static_cast<unsigned char*>(allocate(w, 1));
    enc.plain = {static_cast<int*>(allocate(w + 1, sizeof(int))), static_cast<int*>(allocate(w + 1, sizeof(int)))};
    enc.xored = {static_cast<int*>(allocate(w + 1, sizeof(int))), static_cast<int*>(allocate(w + 1, sizeof(int)))};
    enc.window = static_cast<int*>(allocate(w + 1, sizeof(int)));
}

// Reads the next input row into enc.row as MDA bytes: by default a set bit
// is white, so the PBM bits (1 black) are inverted; the columns that round
// the width up to whole bytes are white either way.
void read_row(std::FILE* in) {
    pbm_readpbmrow_packed(in, enc.row, enc.cols, enc.format);
    if (!enc.flags.inverted)
        for (int x = 0; x < enc.bytes_per_row; ++x)
            enc.row[x] = static_cast<unsigned char>(~enc.row[x]);
}

void encode_body(std::FILE* in) {
    enc.run_byte = -1;
    for (int y = 0; y < enc.in_rows; ++y) {
        read_row(in);
        if (enc.flags.doubled && y % 2 != 0)
            continue; // the second copy of the row before
        if (enc.flags.byte_runs)
            append_byte_runs();
        else
            append_row_record(y == 0);
        unsigned char* t = enc.prev;
        enc.prev = enc.row;
        enc.row = t;
    }
    end_run();
}

void write_file(std::FILE* out) {
    unsigned char header[mda_body_offset];
    mda_write_header(header, mda_area_magic, enc.flags.byte_runs ? mda_byte_runs_version : mda_row_packets_version,
                     enc.rows, enc.bytes_per_row);
    const int written = std::fwrite(header, 1, sizeof header, out) == sizeof header &&
                        (enc.body_size == 0 || std::fwrite(enc.body, 1, enc.body_size, out) == enc.body_size);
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
    read_dimensions(in);
    allocate_rows();
    encode_body(in);
    write_file(out);
    release_encoding();
}

int encode_pbm_bytes(const unsigned char* data, std::size_t size, encode_flags flags, pm_bytes_result* result) {
    const int status = pm_run_on_bytes(run_encoding, &flags, data, size, result);
    release_encoding();
    return status;
}

int smallest_packets_size(const unsigned char* bytes, int n) {
    release_encoding();
    enc.bytes_per_row = n;
    allocate_rows();
    const int size = plan_packets(bytes, n, enc.plain);
    release_encoding();
    return size;
}
