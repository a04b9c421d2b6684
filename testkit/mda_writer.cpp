/*
 * Encodes bitmaps into the two body encodings, builds the header that goes before them, and
 * generates random bitmaps as input. One optional generator steers both encoders: null gives a
 * repeatable encoding, while a generator varies splits, record kinds, overruns and trailing bytes
 * without changing the rows described. Row packets depend on row order, since a record may refer
 * to the row before it.
 */
#include "mda_writer.h"

#include <algorithm>
#include <cstdio>

#include "mda_format.h"

namespace {

// Both ends are included, and lo must not exceed hi.
int pick(std::mt19937& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Adds one to five random bytes about one time in three, and nothing without rng.
void append_junk(bytes& out, std::mt19937* rng) {
    if (rng != nullptr && pick(*rng, 0, 2) == 0)
        for (int i = pick(*rng, 1, 5); i > 0; --i)
            out.push_back(static_cast<unsigned char>(pick(*rng, 0, 255)));
}

// Packets (kind 1 and 2 records) that produce exactly `row`, or more than
// it when the last packet overruns.
void encode_packets(bytes& out, const bytes& row, std::mt19937* rng) {
    const int w = static_cast<int>(row.size());
    int pos = 0;
    while (pos < w) {
        int same = 1;
        while (pos + same < w && row[pos + same] == row[pos])
            ++same;
        // Two equal bytes are enough for a run; a single byte goes into a literal.
        if (same >= 2) {
            int n = std::min(same, 128);
            // Whatever a shortened run leaves behind is encoded by the next pass of the loop.
            if (rng != nullptr)
                n = pick(*rng, 2, n);
            // A run that ends the row may claim more bytes than are left.
            if (rng != nullptr && pos + n == w && pick(*rng, 0, 1) == 0)
                n = pick(*rng, n, 128);
            // Run lengths 2 to 128 map to control bytes 255 down to 129, above the literal range:
            // a run of 5 gives 252.
            out.push_back(static_cast<unsigned char>(257 - n));
            out.push_back(row[pos]);
            pos += n;
        } else {
            // A literal up to the next pair of equal bytes, at most 129.
            int n = 1;
            // For the row 5 6 7 7 the literal stops at n = 2, so 7 7 can become a run.
            while (pos + n < w && n < 129 && !(pos + n + 1 < w && row[pos + n] == row[pos + n + 1]))
                ++n;
            if (rng != nullptr)
                n = pick(*rng, 1, n);
            // Filler is possible only when the literal reaches the row's end; elsewhere it would
            // shift the bytes that follow.
            int extra = 0;
            if (rng != nullptr && pos + n == w && n < 129 && pick(*rng, 0, 1) == 0)
                extra = pick(*rng, 1, 129 - n);
            // The control byte is the length less one, 0 to 128, so 129 bytes is the longest
            // literal that stays clear of the run codes.
            out.push_back(static_cast<unsigned char>(n + extra - 1));
            out.insert(out.end(), row.begin() + pos, row.begin() + pos + n);
            for (int i = 0; i < extra; ++i)
                out.push_back(static_cast<unsigned char>(rng != nullptr ? pick(*rng, 0, 255) : 0));
            pos += n;
        }
    }
}

} // namespace

bytes mda_header(int h, int w, unsigned char revision, const std::string& magic) {
    // Bytes not set below stay zero. The magic is copied without a length check, so it must fit in
    // the block.
    bytes out(mda_body_offset, 0);
    std::copy(magic.begin(), magic.end(), out.begin());
    out[mda_revision_offset] = revision;
    mda_put_dimension(out.data() + mda_rows_offset, h);
    mda_put_dimension(out.data() + mda_bytes_per_row_offset, w);
    return out;
}

bytes mda_file(int h, int w, unsigned char revision, const bytes& body) {
    bytes out = mda_header(h, w, revision);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bytes encode_byte_runs(const bitmap& bm, std::mt19937* rng) {
    bytes out;
    const std::size_t total = bm.data.size();
    std::size_t i = 0;
    while (i < total) {
        const unsigned char b = bm.data[i];
        // Only 0x00 and 0xFF are followed by a count; other bytes stand for themselves, even when
        // repeated.
        if (b != 0x00 && b != 0xFF) {
            out.push_back(b);
            ++i;
            continue;
        }
        // The search ignores row boundaries, so one run may cover the end of a row and the start
        // of the next.
        std::size_t same = 1;
        while (i + same < total && bm.data[i + same] == b)
            ++same;
        std::size_t n = std::min<std::size_t>(same, 256);
        if (rng != nullptr)
            n = static_cast<std::size_t>(pick(*rng, 1, static_cast<int>(n)));
        // The image's last run may claim more bytes than the image has.
        if (rng != nullptr && i + n == total && pick(*rng, 0, 1) == 0)
            n = static_cast<std::size_t>(pick(*rng, static_cast<int>(n), 256));
        out.push_back(b);
        // A count of 256 does not fit in a byte and is stored as 0, which no other length uses.
        out.push_back(static_cast<unsigned char>(n == 256 ? 0 : n));
        i += n;
    }
    append_junk(out, rng);
    return out;
}

bytes encode_row_packets(const bitmap& bm, std::mt19937* rng) {
    bytes out;
    bytes prev(static_cast<std::size_t>(bm.w), 0); // the line buffer starts zeroed
    for (int y = 0; y < bm.h; ++y) {
        const auto first = bm.data.begin() + static_cast<std::ptrdiff_t>(y) * bm.w;
        const bytes row(first, first + bm.w);
        const bool uniform = std::all_of(row.begin(), row.end(), [&](unsigned char c) { return c == row[0]; });
        std::vector<int> kinds = {1, 2};
        if (uniform)
            kinds.push_back(0);
        if (row == prev)
            kinds.push_back(3);
        // Without rng a repeat is preferred to a fill, and both to packets. A first row of zeros
        // therefore becomes a repeat, as it equals the zeroed buffer.
        int kind = 1;
        if (rng != nullptr)
            kind = kinds[static_cast<std::size_t>(pick(*rng, 0, static_cast<int>(kinds.size()) - 1))];
        else if (row == prev)
            kind = 3;
        else if (uniform)
            kind = 0;
        if (kind == 0) {
            out.push_back(0);
            out.push_back(row[0]);
        } else if (kind == 1) {
            out.push_back(1);
            encode_packets(out, row, rng);
        } else if (kind == 2) {
            out.push_back(2);
            bytes delta(row.size());
            // Bytes equal to those above become 0, so unchanged stretches turn into runs.
            for (std::size_t x = 0; x < row.size(); ++x)
                delta[x] = static_cast<unsigned char>(row[x] ^ prev[x]);
            encode_packets(out, delta, rng);
        } else {
            // Any kind from 3 to 255 stands for a repeat and has no data after it.
            out.push_back(static_cast<unsigned char>(rng != nullptr ? pick(*rng, 3, 255) : 3));
        }
        // This keeps the true row, without any overrun bytes, as the base for the next delta or
        // repeat.
        prev = row;
    }
    append_junk(out, rng);
    return out;
}

bitmap random_bitmap(std::mt19937& rng, int h, int w) {
    bitmap bm;
    bm.h = h;
    bm.w = w;
    bm.data.resize(static_cast<std::size_t>(h) * w);
    for (int y = 0; y < h; ++y) {
        unsigned char* row = bm.data.data() + static_cast<std::size_t>(y) * w;
        const int style = pick(rng, 0, 5);
        // Row 0 has nothing above it to copy, so style 0 falls through to the mixed runs there.
        if (y > 0 && style == 0) {
            std::copy(row - w, row, row); // repeated row
        } else if (style == 1) {
            std::fill(row, row + w, static_cast<unsigned char>(pick(rng, 0, 255))); // uniform
        } else {
            // Runs of white and black bytes with random detail between.
            for (int x = 0; x < w;) {
                const int kind = pick(rng, 0, 3);
                // At least one byte is taken each time, so the loop ends. Lengths up to 300 can
                // exceed the limits of both encoders where the row is wide enough.
                const int n = std::min(w - x, pick(rng, 1, kind < 2 ? 300 : 12));
                for (int k = 0; k < n; ++k, ++x)
                    row[x] = kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<unsigned char>(pick(rng, 0, 255));
            }
        }
    }
    return bm;
}

bool write_file(const std::string& path, const bytes& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first so that the file is closed even after a short write; its result counts
    // because buffered data may fail only then.
    return std::fclose(f) == 0 && written;
}
