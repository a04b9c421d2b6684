// A bilevel picture shown at another size, in light, row by row.
//
// Two stages. The first works in each direction on its own: where the
// picture is made smaller, pixels are taken in pairs (a pixel's light is
// the mean of its pair's), since a box between one and two pixels wide
// beats against the finest patterns, a checkerboard's or a dither's, and
// shows them as moiré, while a pair holds a whole period of them; where it
// is not made smaller, each pixel stands alone. Each pixel of the first
// stage is then repeated a whole number of times, so that there are at
// least as many as the screen's. The second stage is the exact area
// average of those (pm_reducer). A fine checkerboard thus always comes
// out as 188, the grey of half the light, and a picture shown at its own
// size as its own pixels.
//
// Values of the first stage are whole numbers from 0 (black) to 4 (white):
// the white pixels of a 2 x 2 block, a lone pixel counting for the four
// places of its block, so the sums stay exact to the end. Both stages are
// sums, so a row is taken across to the screen's columns first (values 0
// to 2, the white pixels of its pairs) and its rows paired afterwards, on
// the screen's few columns.
#include <algorithm>
#include <climits>

#include "maplib.h"

namespace {

constexpr std::uint64_t white_value = 4;

// Sums below this give their grey through the thresholds without a division.
constexpr std::uint64_t exact_limit = std::uint64_t{1} << 40;

// Pixels of the first stage across, or down: `src` pixels taken in pairs
// where the picture is made smaller, else alone.
std::uint64_t first_stage(std::uint64_t src, int halve) {
    return halve ? (src + 1) / 2 : src;
}

// The row taken across into v->box.across: each screen column's sum of
// first-stage value (0 to 2 across) x overlap. `pixels` has an even
// number of pixels when they are taken in pairs.
void row_across(pm_view* v, const unsigned char* pixels) {
    pm_reducer* box = &v->box;
    const std::size_t oc = v->out_cols;
    if (v->repeat_x == 1 && v->halve_x) {
        // Pairs, at least as many as the screen's columns: each screen
        // column adds up the pixel bytes (black is 1) of the pairs it
        // wholly holds and shares out the pair that straddles each edge.
        std::uint64_t* across = box->across.data();
        for (std::size_t i = 0; i < oc; ++i) {
            const std::uint32_t begin = v->whole_begin[i], end = v->whole_end[i];
            std::uint32_t black = 0;
            for (std::uint32_t x = 2 * begin; x < 2 * end; ++x)
                black += pixels[x];
            across[i] = oc * (2 * (end - begin) - black);
        }
        for (std::size_t i = 0; i + 1 < oc; ++i) {
            const std::uint32_t c = v->whole_end[i];
            if (c < v->whole_begin[i + 1]) {
                const std::uint64_t value = 2u - pixels[2 * c] - pixels[2 * c + 1];
                across[i] += value * box->share[c];
                across[i + 1] += value * (oc - box->share[c]);
            }
        }
        return;
    }
    // Otherwise each first-stage pixel, repeated, through the reducer.
    const std::size_t cols = static_cast<std::size_t>(first_stage(v->src_cols, v->halve_x)), k = v->repeat_x;
    std::uint64_t* first = v->first.data();
    for (std::size_t c = 0; c < cols; ++c) {
        const std::uint64_t value = v->halve_x ? 2u - pixels[2 * c] - pixels[2 * c + 1] : 2u * (1u - pixels[c]);
        std::fill(first + c * k, first + (c + 1) * k, value);
    }
    pm_reduce_across(box, first);
}

// Writes completed rows of sums as greys at `grey`.
void greys_of(pm_view* v, const std::uint64_t* sums, std::size_t rows, unsigned char* grey) {
    const std::size_t n = rows * v->out_cols;
    const std::uint64_t white = v->box.divisor * white_value;
    const std::uint64_t* first = v->grey_sums.data();
    for (std::size_t i = 0; i < n; ++i) {
        // Most pixels of a black and white picture are all black or all white.
        const std::uint64_t sum = sums[i];
        grey[i] = static_cast<unsigned char>(sum == 0       ? 0
                                             : sum == white ? 255
                                             : white < exact_limit
                                                 ? std::upper_bound(first, first + 255, sum) - first
                                                 : pm_srgb8_of_light(sum, white));
    }
}

// Feeds v->box.across (values 0 to 4 down) as `weight` rows of the first
// stage, each repeated; writes the completed rows at `grey` and returns
// how many.
std::size_t feed(pm_view* v, std::uint64_t weight, unsigned char* grey) {
    std::size_t done = 0;
    std::uint64_t left = weight * v->repeat_y;
    while (left > 0) { // the weight is an int for the reducer
        const int w = static_cast<int>(std::min<std::uint64_t>(left, INT_MAX / 2));
        left -= static_cast<std::uint64_t>(w);
        // A row completes at most `w` output rows, and no more than are left.
        const std::size_t most = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(w), v->out_rows - v->box.done));
        if (v->sums.size() < most * v->out_cols)
            v->sums.resize(most * v->out_cols);
        const std::size_t rows = static_cast<std::size_t>(pm_reduce_down(&v->box, w, v->sums.data()));
        greys_of(v, v->sums.data(), rows, grey + done * v->out_cols);
        done += rows;
    }
    return done;
}

// The row, taken across, fed down with its weight: alone where the rows
// are not made fewer (counting twice, for the two places of its pair),
// else in pairs of rows.
int row_down(pm_view* v, std::uint64_t units, unsigned char* grey) {
    const std::size_t oc = v->out_cols;
    std::uint64_t* across = v->box.across.data();
    if (!v->halve_y) {
        for (std::size_t i = 0; i < oc; ++i)
            across[i] *= 2;
        return static_cast<int>(feed(v, units, grey));
    }
    std::uint64_t* row = v->row_across.data();
    std::uint64_t* pending = v->pending_across.data();
    std::copy(across, across + oc, row);
    std::size_t done = 0;
    std::uint64_t left = units;
    if (v->pending) { // the second row of a pair
        for (std::size_t i = 0; i < oc; ++i)
            across[i] = pending[i] + row[i];
        done += feed(v, 1, grey);
        v->pending = 0;
        --left;
    }
    if (left >= 2) { // whole pairs of this one row
        for (std::size_t i = 0; i < oc; ++i)
            across[i] = 2 * row[i];
        done += feed(v, left / 2, grey + done * oc);
    }
    if (left % 2 != 0) {
        std::copy(row, row + oc, pending);
        v->pending = 1;
    }
    if (v->pending && v->fed == v->src_height) { // a last row alone counts for both of its pair
        for (std::size_t i = 0; i < oc; ++i)
            across[i] = 2 * pending[i];
        done += feed(v, 1, grey + done * oc);
        v->pending = 0;
    }
    return static_cast<int>(done);
}

} // namespace

int pm_view_begin(pm_view* v, std::size_t src_cols, std::uint64_t src_height, std::size_t out_cols,
                  std::uint64_t out_rows) {
    if (src_cols == 0 || src_height == 0 || out_cols == 0 || out_rows == 0)
        return -1;
    *v = pm_view{};
    v->src_cols = src_cols;
    v->src_height = src_height;
    v->out_cols = out_cols;
    v->out_rows = out_rows;
    v->halve_x = out_cols < src_cols;
    v->halve_y = out_rows < src_height;
    const std::uint64_t cols = first_stage(src_cols, v->halve_x);
    const std::uint64_t rows = first_stage(src_height, v->halve_y);
    v->repeat_x = static_cast<std::size_t>((out_cols + cols - 1) / cols);
    v->repeat_y = (out_rows + rows - 1) / rows;
    // The second stage, of cols x repeat_x by rows x repeat_y; its own
    // checks keep every position and sum within 63 bits.
    if (v->repeat_x > UINT32_MAX || v->repeat_y > UINT32_MAX || cols * v->repeat_x > UINT32_MAX ||
        rows * v->repeat_y > UINT32_MAX ||
        pm_reduce_begin(&v->box, static_cast<std::size_t>(cols * v->repeat_x), rows * v->repeat_y, out_cols,
                        out_rows, white_value) != 0)
        return -1;
    if (v->repeat_x == 1 && v->halve_x) {
        // Screen column i wholly holds first-stage columns
        // [ceil(i cols / oc), floor((i + 1) cols / oc)).
        v->whole_begin.resize(out_cols);
        v->whole_end.resize(out_cols);
        for (std::uint64_t i = 0; i < out_cols; ++i) {
            v->whole_begin[i] = static_cast<std::uint32_t>((i * cols + out_cols - 1) / out_cols);
            v->whole_end[i] = static_cast<std::uint32_t>((i + 1) * cols / out_cols);
        }
    } else {
        v->first.resize(static_cast<std::size_t>(cols) * v->repeat_x);
    }
    if (v->halve_y) {
        v->row_across.resize(out_cols);
        v->pending_across.resize(out_cols);
    }
    // A packed row unpacked, one more for a lone last pixel, which stands
    // for its pair.
    v->pixels.resize(src_cols + 1);
    // The grey of a sum, as pm_srgb8_of_light gives it, without a division:
    // the light sum x 2^24 / white, rounded down, reaches the threshold T
    // of grey k exactly when the sum reaches ceil(T x white / 2^24).
    const std::uint64_t white = v->box.divisor * white_value;
    if (white < exact_limit) {
        v->grey_sums.resize(255);
        for (std::size_t k = 1; k < 256; ++k)
            v->grey_sums[k - 1] = (pm_srgb8_from_light[k] * white + pm_light_white - 1) >> 24;
    }
    return 0;
}

int pm_view_row(pm_view* v, const unsigned char* pixels, int weight, unsigned char* grey) {
    if (weight < 1 || v->fed >= v->src_height)
        return 0;
    const std::uint64_t units = std::min<std::uint64_t>(static_cast<std::uint64_t>(weight), v->src_height - v->fed);
    v->fed += units;
    if (!v->halve_x && !v->halve_y && v->repeat_x == 1 && v->repeat_y == 1) {
        // Shown at its own size: each pixel is its own grey.
        const std::size_t cols = v->out_cols, rows = static_cast<std::size_t>(units);
        for (std::size_t x = 0; x < cols; ++x)
            grey[x] = pixels[x] == 0 ? 255 : 0;
        for (std::size_t k = 1; k < rows; ++k)
            std::copy(grey, grey + cols, grey + k * cols);
        v->box.done += rows;
        return static_cast<int>(rows);
    }
    if (v->halve_x && v->src_cols % 2 != 0) {
        // A lone last pixel is its own pair.
        unsigned char* even = v->pixels.data();
        if (even != pixels)
            std::copy(pixels, pixels + v->src_cols, even);
        even[v->src_cols] = pixels[v->src_cols - 1];
        pixels = even;
    }
    row_across(v, pixels);
    return row_down(v, units, grey);
}

int pm_view_packed_row(pm_view* v, const unsigned char* bits, int weight, unsigned char* grey) {
    unsigned char* px = v->pixels.data();
    for (std::size_t x = 0; x < v->src_cols; ++x)
        px[x] = (bits[x >> 3] >> (7 - (x & 7))) & 1;
    return pm_view_row(v, px, weight, grey);
}
