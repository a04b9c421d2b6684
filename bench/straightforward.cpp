// The straightforward build: the MDA to PBM conversion done plainly, as a
// yardstick for bench/run. A call and a branch per pixel, getc and putc,
// one byte per pixel in a plane of row pointers. Same output as tessly.
//   straightforward [-a] [-d] [-i] FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set once by main before decoding starts. Both decoders fill plane through emit_byte, and
// write_pbm reads it only when the whole body is decoded, so a failed decode leaves standard
// output empty.
int ascii_output, double_height, invert_colours;
std::FILE* input;
int rows, bytes_per_row, out_rows;
// One pointer per output row into a single block of pixels, one byte each, 1 for black and 0 for
// white as PBM has it.
unsigned char** plane;
// The current row of packed bytes. It keeps its contents from row to row, which decode_row_packets
// relies on.
unsigned char* line_buffer;

struct cursor {
    int row, byte_count, bit_column;
};

[[noreturn]] void fail(const char* message) {
    std::fprintf(stderr, "straightforward: %s\n", message);
    std::exit(1);
}

// The int result keeps a data byte of 0xFF (255) distinct from EOF.
int next_byte() {
    const int c = std::getc(input);
    if (c == EOF)
        fail("Unexpected end of MDA file");
    return c;
}

void set_pixel(int row, int column, int pixel) {
    plane[row][column] = static_cast<unsigned char>(pixel);
}

void emit_byte(cursor* c, int b) {
    // With double height, source row 3 fills output rows 6 and 7. out_rows is then even, so t + 1
    // is in range whenever t is.
    const int t = double_height ? 2 * c->row : c->row;
    // Drops the rest of a run that goes on past the last row.
    if (t >= out_rows)
        return;
    for (int mask = 0x80; mask != 0; mask >>= 1) {
        // A clear bit is black: 0x7F gives one black pixel, then seven white.
        int pixel = (b & mask) ? 0 : 1;
        if (invert_colours)
            pixel = !pixel;
        set_pixel(t, c->bit_column, pixel);
        if (double_height)
            set_pixel(t + 1, c->bit_column, pixel);
        ++c->bit_column;
    }
    if (++c->byte_count == bytes_per_row) {
        c->byte_count = 0;
        c->bit_column = 0;
        ++c->row;
    }
}

// A 0x00 or 0xFF is followed by a count, and other bytes stand for themselves: FF 03 gives three
// bytes of 0xFF. The cursor lives across runs, so a run may cross from one row into the next.
void decode_byte_runs() {
    cursor c{0, 0, 0};
    // The loop below reads before it tests, so a picture of no rows must leave here.
    if (rows <= 0)
        return;
    do {
        const int b = next_byte();
        if (b == 0x00 || b == 0xFF) {
            const int k = next_byte();
            // A count of 0 means 256.
            for (int i = 0, n = k == 0 ? 256 : k; i < n; ++i)
                emit_byte(&c, b);
        } else {
            emit_byte(&c, b);
        }
    } while (c.row < rows);
}

// Each row starts with a kind byte: 0 fills the row with one value, 1 stores packets, 2 XORs
// packets into the row before. With another kind line_buffer is left alone, so the row before is
// repeated.
void decode_row_packets() {
    for (int y = 0; y < rows; ++y) {
        const int kind = next_byte();
        if (kind == 0) {
            const int v = next_byte();
            for (int x = 0; x < bytes_per_row; ++x)
                line_buffer[x] = static_cast<unsigned char>(v);
        } else if (kind == 1 || kind == 2) {
            int pos = 0;
            while (pos < bytes_per_row) {
                const int p = next_byte();
                const int literal = p <= 128;
                // p = 2 takes 3 literal bytes; p = 254 repeats the next byte 257 - 254 = 3 times.
                const int n = literal ? p + 1 : 257 - p;
                int d = literal ? 0 : next_byte();
                for (int i = 0; i < n; ++i, ++pos) {
                    if (literal)
                        d = next_byte();
                    // A packet may overrun the row: its literal bytes are still read, to keep the
                    // input in step, but not stored.
                    if (pos < bytes_per_row)
                        line_buffer[pos] = static_cast<unsigned char>(kind == 2 ? line_buffer[pos] ^ d : d);
                }
            }
        }
        cursor c{y, 0, 0};
        for (int x = 0; x < bytes_per_row; ++x)
            emit_byte(&c, line_buffer[x]);
    }
}

int read_short() {
    const int lo = next_byte();
    const int hi = next_byte();
    // Little-endian and signed: FF FF gives -1, which main refuses.
    return static_cast<short>(lo | (hi << 8));
}

void write_pbm() {
    const int cols = 8 * bytes_per_row;
    std::printf("%s\n%d %d\n", ascii_output ? "P1" : "P4", cols, out_rows);
    for (int r = 0; r < out_rows; ++r) {
        int bits = 0, count = 0;
        for (int c = 0; c < cols; ++c) {
            if (ascii_output) {
                std::putc(plane[r][c] ? '1' : '0', stdout);
                // One test for both cases, so a row that ends on its 70th character gets a single
                // newline.
                if (++count == 70 || c == cols - 1) {
                    std::putc('\n', stdout);
                    count = 0;
                }
            } else {
                bits = (bits << 1) | plane[r][c];
                // cols is a multiple of 8, so no bits are left over at the end of a row.
                if (++count == 8) {
                    std::putc(bits, stdout);
                    bits = count = 0;
                }
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const char* name = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-a") == 0)
            ascii_output = 1;
        else if (std::strcmp(argv[i], "-d") == 0)
            double_height = 1;
        else if (std::strcmp(argv[i], "-i") == 0)
            invert_colours = 1;
        else
            name = argv[i];
    }
    input = name != nullptr ? std::fopen(name, "rb") : stdin;
    if (input == nullptr)
        fail("cannot open the input");
    unsigned char header[128];
    if (std::fread(header, 1, sizeof header, input) != sizeof header ||
        (std::memcmp(header, ".MDA", 4) != 0 && std::memcmp(header, ".MDP", 4) != 0))
        fail("Not a .MDA file");
    rows = read_short();
    bytes_per_row = read_short();
    if (rows < 0 || bytes_per_row < 1)
        fail("Invalid image dimensions");
    out_rows = double_height ? 2 * rows : rows;
    const std::size_t cols = 8 * static_cast<std::size_t>(bytes_per_row);
    // The extra byte keeps the size above zero when there are no rows, as malloc(0) may return
    // null and would look like a lack of memory.
    plane = static_cast<unsigned char**>(std::malloc(static_cast<std::size_t>(out_rows) * sizeof *plane + 1));
    unsigned char* pixels = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(out_rows) * cols + 1));
    // Zeroed, because a first row of kind 2 XORs into it before anything has been stored.
    line_buffer = static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(bytes_per_row), 1));
    if (plane == nullptr || pixels == nullptr || line_buffer == nullptr)
        fail("Not enough memory for conversion.");
    for (int r = 0; r < out_rows; ++r)
        plane[r] = pixels + static_cast<std::size_t>(r) * cols;
    if (header[21] == '0')
        decode_byte_runs();
    else
        decode_row_packets();
    write_pbm();
    if (input != stdin)
        std::fclose(input);
    std::fflush(stdout);
    std::free(pixels);
    std::free(plane);
    std::free(line_buffer);
    return 0;
}
