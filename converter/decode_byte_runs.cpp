// Byte-run bodies: literal bytes, and runs of 0x00 or 0xFF with a count.
#include "tessly.h"

void decode_byte_runs() {
    if (conv.rows <= 0)
        return;
    cursor c = cursor_at(0);
    // The row test comes after each whole code: a run reaching past the last
    // row is cut by emit_byte, and nothing after it is read. The plane is
    // populated a step ahead of the codes (prepare_rows), at no cost per
    // code: the test against the step's end is the row test itself.
    int ready = prepare_rows(0);
    for (;;) {
        do {
            const int b = read_body_byte();
            if (b == 0x00 || b == 0xFF) {
                const int k = read_body_byte();
                const int n = k == 0 ? 256 : k;
                for (int i = 0; i < n; ++i)
                    emit_byte(&c, b);
            } else {
                emit_byte(&c, b);
            }
        } while (c.row < ready);
        if (c.row >= conv.rows)
            return;
        ready = prepare_rows(c.row);
    }
}
