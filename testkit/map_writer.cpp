/*
 * Serializes a sample picture as one byte vector, header text first and samples after it, and also
 * makes pictures to feed in. The sample order set by random_sample_picture, channels within a
 * pixel and pixels within a row, is the order map_file writes. Format and depth must already
 * agree, because map_file does not compare them.
 */
#include "map_writer.h"

bytes map_file(const sample_picture& p, int format, const char* tupltype) {
    // Appended piece by piece: g++ 12 warns, wrongly, of "literal" + string.
    std::string header = "P";
    header += std::to_string(format);
    if (format == 7) {
        header += "\nWIDTH ";
        header += std::to_string(p.cols);
        header += "\nHEIGHT ";
        header += std::to_string(p.rows);
        header += "\nDEPTH ";
        header += std::to_string(p.depth);
        header += "\nMAXVAL ";
        header += std::to_string(p.maxval);
        header += "\n";
        if (tupltype != nullptr) {
            header += "TUPLTYPE ";
            header += tupltype;
            header += "\n";
        }
        header += "ENDHDR\n";
    } else {
        header += "\n";
        header += std::to_string(p.cols);
        header += " ";
        header += std::to_string(p.rows);
        header += "\n";
        header += std::to_string(p.maxval);
        header += "\n";
    }
    bytes out(header.begin(), header.end());
    const bool plain = format == 2 || format == 3;
    // Plain output puts twelve numbers on a line, counted over the whole picture, not per row.
    for (std::size_t i = 0; i < p.samples.size(); ++i) {
        const int v = p.samples[i];
        if (plain) {
            const std::string s = std::to_string(v) + ((i + 1) % 12 == 0 ? "\n" : " ");
            out.insert(out.end(), s.begin(), s.end());
        } else {
            // The size follows maxval, not the value: with maxval 1000, 300 becomes 0x01 0x2C and
            // 5 becomes 0x00 0x05.
            if (p.maxval > 255)
                out.push_back(static_cast<unsigned char>(v >> 8));
            out.push_back(static_cast<unsigned char>(v & 0xFF));
        }
    }
    return out;
}

sample_picture random_sample_picture(std::mt19937& rng, int cols, int rows, int depth, int maxval) {
    sample_picture p;
    p.cols = cols;
    p.rows = rows;
    p.depth = depth;
    p.maxval = maxval;
    p.samples.resize(static_cast<std::size_t>(cols) * rows * depth);
    for (std::size_t i = 0; i < p.samples.size(); ++i) {
        // With 4 columns and depth 3, sample 17 belongs to pixel 5, so x = 1, y = 1 and the
        // channel is 2.
        const long long x = static_cast<long long>(i / depth % cols), y = static_cast<long long>(i / depth / cols);
        const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
        // Kinds 3 to 9 make the ramp; the modulo wraps it into 0 to maxval, and long long keeps
        // the products from overflowing int.
        p.samples[i] = kind == 0   ? 0
                       : kind == 1 ? maxval
                       : kind == 2 ? std::uniform_int_distribution<int>(0, maxval)(rng)
                                   : static_cast<int>((x * maxval / cols + y * maxval / 7 + static_cast<long long>(i % depth) * maxval / 3) % (maxval + 1LL));
    }
    return p;
}
