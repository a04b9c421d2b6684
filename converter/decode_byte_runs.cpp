// Byte-run bodies: literal bytes, and runs of 0x00 or 0xFF with a count.
#include "tessly.h"

namespace {

// Moves the cursor on by n bytes without drawing them: what n calls of
// emit_byte do to it.
inline void count_bytes(cursor* c, int n) {
    const int at = c->byte_count + n;
    c->row += at / c->bytes_per_row;
    c->byte_count = at % c->bytes_per_row;
}

// The codes, drawn into the plane (draw 1) or only counted (draw 0): one
// loop, so that a check and a conversion read a body alike.
template <int draw>
void read_codes() {
    if (conv.rows <= 0)
        return;
    cursor c = cursor_at(0);
    // The row test comes after each whole code: a run reaching past the last
    // row is cut by emit_byte, and nothing after it is read. The plane is
    // populated a step ahead of the codes (prepare_rows), at no cost per
    // code: the test against the step's end is the row test itself.
    int ready = draw ? prepare_rows(0) : conv.rows;
    for (;;) {
        do {
            const int b = read_body_byte();
            if (b == 0x00 || b == 0xFF) {
                const int k = read_body_byte();
                const int n = k == 0 ? 256 : k;
                if constexpr (draw) {
                    for (int i = 0; i < n; ++i)
                        emit_byte(&c, b);
                } else {
                    count_bytes(&c, n);
                }
            } else if constexpr (draw) {
                emit_byte(&c, b);
            } else {
                count_bytes(&c, 1);
            }
        } while (c.row < ready);
        if (c.row >= conv.rows)
            return;
        ready = prepare_rows(c.row);
    }
}

} // namespace

void decode_byte_runs() {
    if (conv.plane != nullptr)
        read_codes<1>();
    else
        read_codes<0>();
}
