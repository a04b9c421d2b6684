// Row-packet bodies: one record per row, built in the line buffer from a
// fill, literal and run packets (stored or XORed), or the row before.
#include "tessly.h"

namespace {

// Reads the packets of a kind 1 (xor == 0) or kind 2 (xor == 1) record,
// into the line when drawing (draw 1). A packet's data bytes are always
// read in full; those beyond the W-th byte of the row are dropped.
template <int draw>
void read_packets(unsigned char* line, int w, int xor_with_line) {
    int pos = 0;
    while (pos < w) {
        const int p = read_body_byte();
        if (p <= 128) {
            for (int i = 0; i <= p; ++i, ++pos) {
                const int d = read_body_byte();
                if (draw && pos < w)
                    line[pos] = static_cast<unsigned char>(xor_with_line ? line[pos] ^ d : d);
            }
        } else {
            const int d = read_body_byte();
            const int end = pos + 257 - p;
            const int stop = end < w ? end : w;
            if constexpr (draw) {
                if (xor_with_line) {
                    for (int i = pos; i < stop; ++i)
                        line[i] = static_cast<unsigned char>(line[i] ^ d);
                } else {
                    std::memset(line + pos, d, static_cast<std::size_t>(stop - pos));
                }
            }
            pos = end;
        }
    }
}

// The records, drawn into the plane (draw 1) or only read (draw 0, no line
// buffer): one loop, so that a check and a conversion read a body alike.
template <int draw>
void read_records() {
    const int w = conv.bytes_per_row;
    const int rows = conv.rows;
    unsigned char* line = conv.line_buffer;
    // Taken once: the compiler cannot know that the plane's stores leave
    // conv alone, so it would read conv again for every row.
    const cursor start = cursor_at(0);
    // The plane is populated a step ahead of the records.
    int ready = draw ? prepare_rows(0) : rows;
    for (int y = 0; y < rows; ++y) {
        if (y == ready) [[unlikely]]
            ready = prepare_rows(y);
        const int kind = read_body_byte();
        if (kind == 0) {
            const int v = read_body_byte();
            if constexpr (draw)
                std::memset(line, v, static_cast<std::size_t>(w));
        } else if (kind == 1 || kind == 2) {
            read_packets<draw>(line, w, kind == 2);
        }
        // Kinds 3 to 255 repeat the row before.
        if constexpr (draw) {
            cursor c = start;
            c.row = y;
            for (int i = 0; i < w; ++i)
                emit_byte(&c, line[i]);
        }
    }
}

} // namespace

void decode_row_packets() {
    if (conv.plane != nullptr)
        read_records<1>();
    else
        read_records<0>();
}
