/*
 * Makes pictures with one byte per pixel and turns them into PBM files or into packed source
 * bytes. The two outputs use opposite polarity: a set bit is black in raw PBM and white in the
 * bitmap. With a generator, pbm_file varies separators and padding bits but never the pixels, so
 * its output can be checked against to_bitmap of the same picture.
 */
#include "pbm_writer.h"

#include <string>

namespace {

int pick(std::mt19937& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

void append(bytes& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
}

// Whitespace and comments between header fields: at least one character.
void separator(bytes& out, std::mt19937* rng) {
    if (rng == nullptr) {
        out.push_back(' ');
        return;
    }
    // The index goes up to 5, which leaves out the terminating zero.
    static const char spaces[] = " \t\r\n\v\f";
    for (int i = pick(*rng, 1, 3); i > 0; --i) {
        // The newline that ends the comment is itself whitespace, so a comment alone still
        // separates two fields.
        if (pick(*rng, 0, 4) == 0) {
            // A comment, holding digits that must not count as pixels.
            out.push_back('#');
            out.insert(out.end(), static_cast<std::size_t>(pick(*rng, 0, 6)), '1');
            out.push_back('\n');
        } else {
            out.push_back(static_cast<unsigned char>(spaces[pick(*rng, 0, 5)]));
        }
    }
}

} // namespace

picture random_picture(std::mt19937& rng, int cols, int rows) {
    picture p;
    p.cols = cols;
    p.rows = rows;
    p.pixels.resize(static_cast<std::size_t>(cols) * rows);
    for (int y = 0; y < rows; ++y) {
        unsigned char* row = p.pixels.data() + static_cast<std::size_t>(y) * cols;
        const int style = pick(rng, 0, 4);
        // The test on y keeps the copy from reading before the first row.
        if (y > 0 && style == 0) {
            std::copy(row - cols, row, row);
            continue;
        }
        for (int x = 0; x < cols;) {
            // Long runs of one colour, and stretches of noise.
            const int kind = pick(rng, 0, 2);
            const int n = std::min(cols - x, pick(rng, 1, kind < 2 ? 200 : 40));
            for (int k = 0; k < n; ++k, ++x)
                row[x] = static_cast<unsigned char>(kind < 2 ? kind : pick(rng, 0, 1));
        }
    }
    return p;
}

picture doubled(const picture& p, bool odd_last) {
    picture d;
    d.cols = p.cols;
    // Three rows become six, or five with odd_last; an empty picture stays empty.
    d.rows = odd_last && p.rows > 0 ? 2 * p.rows - 1 : 2 * p.rows;
    for (int y = 0; y < d.rows; ++y) {
        const auto first = p.pixels.begin() + static_cast<std::ptrdiff_t>(y / 2) * p.cols;
        d.pixels.insert(d.pixels.end(), first, first + p.cols);
    }
    return d;
}

bytes pbm_file(const picture& p, bool plain, std::mt19937* rng) {
    bytes out;
    append(out, plain ? "P1" : "P4");
    separator(out, rng);
    append(out, std::to_string(p.cols));
    separator(out, rng);
    append(out, std::to_string(p.rows));
    if (!plain) {
        // Exactly one whitespace byte may stand here, as a reader takes the next byte as pixels.
        out.push_back(rng != nullptr && pick(*rng, 0, 1) ? '\n' : ' ');
        for (int y = 0; y < p.rows; ++y)
            for (int x = 0; x < p.cols; x += 8) {
                unsigned b = 0;
                // The leftmost pixel ends up in the top bit. With 10 columns the second byte holds
                // two pixels and six filler bits.
                for (int k = 0; k < 8; ++k)
                    b = (b << 1) | (x + k < p.cols ? p.at(y, x + k) : (rng != nullptr ? pick(*rng, 0, 1) : 0));
                out.push_back(static_cast<unsigned char>(b));
            }
        return out;
    }
    out.push_back('\n');
    for (int y = 0; y < p.rows; ++y) {
        for (int x = 0; x < p.cols; ++x) {
            out.push_back(p.at(y, x) ? '1' : '0');
            // Plain pixels are single digits, so a separator may fall between any two.
            if (rng != nullptr && pick(*rng, 0, 3) == 0)
                separator(out, rng);
        }
        out.push_back('\n');
    }
    return out;
}

bitmap to_bitmap(const picture& p) {
    bitmap bm;
    bm.h = p.rows;
    bm.w = (p.cols + 7) / 8;
    // Starting from white leaves the padding bits white. Black at x = 10 clears mask 0x20 in byte
    // 1 of its row.
    bm.data.assign(static_cast<std::size_t>(bm.h) * bm.w, 0xFF);
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.cols; ++x)
            if (p.at(y, x))
                bm.data[static_cast<std::size_t>(y) * bm.w + x / 8] &= static_cast<unsigned char>(~(0x80 >> (x % 8)));
    return bm;
}
