// Pictures made smaller: exact area averages in whole numbers, row by row.
//
// Positions are counted in whole units: across, a source column is
// out_cols units wide and an output column src_cols units, so the
// overlap of any two is a whole number and every output column gathers
// exactly src_cols units; down, likewise with the rows' weights and
// out_rows. An output pixel's sum is then the sum of value x overlap over
// the source pixels it covers, and the average is that sum over
// src_cols x src_height, which every output pixel shares.
#include <algorithm>

#include "maplib.h"

namespace {

// a x b fits in 63 bits.
bool product_fits(std::uint64_t a, std::uint64_t b) {
    return a == 0 || b <= (std::uint64_t{1} << 63) / a;
}

} // namespace

int pm_reduce_begin(pm_reducer* r, std::size_t src_cols, std::uint64_t src_height, std::size_t out_cols,
                    std::uint64_t out_rows, std::uint64_t max_value) {
    if (src_cols == 0 || src_height == 0 || out_cols == 0 || out_rows == 0 || out_cols > src_cols ||
        out_rows > src_height || src_cols > UINT32_MAX || max_value == 0)
        return -1;
    // Positions across and down, and every sum, stay within 63 bits.
    if (!product_fits(src_cols, out_cols) || !product_fits(src_height, out_rows) ||
        !product_fits(src_cols, src_height) || !product_fits(max_value, src_cols * src_height))
        return -1;
    *r = pm_reducer{};
    r->src_cols = src_cols;
    r->out_cols = out_cols;
    r->src_height = src_height;
    r->out_rows = out_rows;
    r->divisor = src_cols * src_height;
    r->column.resize(src_cols);
    r->share.resize(src_cols);
    const std::uint64_t sc = src_cols, oc = out_cols;
    for (std::uint64_t x = 0; x < sc; ++x) {
        // Source column x covers [x oc, (x + 1) oc); output column i covers
        // [i sc, (i + 1) sc), at least as wide: x falls in i and maybe i + 1.
        const std::uint64_t i = x * oc / sc;
        r->column[x] = static_cast<std::uint32_t>(i);
        r->share[x] = static_cast<std::uint32_t>(std::min((x + 1) * oc, (i + 1) * sc) - x * oc);
    }
    r->across.assign(out_cols, 0);
    r->sums.assign(out_cols, 0);
    return 0;
}

namespace {

// The source row reduced across into r->across, from the values of its
// pixels.
void reduce_across(pm_reducer* r, const std::uint64_t* values) {
    const std::size_t sc = r->src_cols, oc = r->out_cols;
    std::uint64_t* across = r->across.data();
    std::fill(across, across + oc, 0);
    for (std::size_t x = 0; x < sc; ++x) {
        const std::uint64_t v = values[x], part = r->share[x];
        const std::uint32_t i = r->column[x];
        across[i] += v * part;
        if (part < oc)
            across[i + 1] += v * (oc - part);
    }
}

// The same for a bilevel row (0 white, light 1; 1 black, light 0): each
// output column gathers its whole source columns as oc units for every
// white one, a count that a plain sum of the pixel bytes gives, and a
// share of the source column that straddles each of its edges.
void reduce_bilevel_across(pm_reducer* r, const unsigned char* pixels) {
    const std::size_t oc = r->out_cols;
    if (r->whole_begin.size() != oc) {
        // Output column i wholly holds source columns whole_begin[i] to
        // whole_end[i] - 1: [ceil(i sc / oc), floor((i + 1) sc / oc)).
        const std::uint64_t sc = r->src_cols;
        r->whole_begin.resize(oc);
        r->whole_end.resize(oc);
        for (std::uint64_t i = 0; i < oc; ++i) {
            r->whole_begin[i] = static_cast<std::uint32_t>((i * sc + oc - 1) / oc);
            r->whole_end[i] = static_cast<std::uint32_t>((i + 1) * sc / oc);
        }
    }
    std::uint64_t* across = r->across.data();
    for (std::size_t i = 0; i < oc; ++i) {
        const std::uint32_t begin = r->whole_begin[i], end = r->whole_end[i];
        std::uint32_t black = 0;
        for (std::uint32_t x = begin; x < end; ++x)
            black += pixels[x];
        across[i] = oc * (end - begin - black);
    }
    // A source column between the whole ones of i and i + 1 straddles
    // their edge: r->share of it falls in i, the rest in i + 1.
    for (std::size_t i = 0; i + 1 < oc; ++i) {
        const std::uint32_t x = r->whole_end[i];
        if (x < r->whole_begin[i + 1] && pixels[x] == 0) {
            across[i] += r->share[x];
            across[i + 1] += oc - r->share[x];
        }
    }
}

// The row reduced across, of weight `weight`, added down into the output
// rows it covers; the rows it completes go to `out`. Returns how many.
int reduce_down(pm_reducer* r, int weight, std::uint64_t* out) {
    const std::uint64_t w = std::min<std::uint64_t>(static_cast<std::uint64_t>(weight), r->src_height - r->fed);
    const std::size_t oc = r->out_cols;
    const std::uint64_t* across = r->across.data();
    // The row covers [fed out_rows, (fed + w) out_rows) down; output row j
    // covers [j src_height, (j + 1) src_height).
    std::uint64_t* sums = r->sums.data();
    std::uint64_t at = r->fed * r->out_rows;
    const std::uint64_t end = (r->fed + w) * r->out_rows;
    int completed = 0;
    while (at < end) {
        const std::uint64_t row_end = (r->done + 1) * r->src_height;
        const std::uint64_t piece = std::min(end, row_end) - at;
        for (std::size_t i = 0; i < oc; ++i)
            sums[i] += across[i] * piece;
        at += piece;
        if (at == row_end) {
            std::copy(sums, sums + oc, out + static_cast<std::size_t>(completed) * oc);
            std::fill(sums, sums + oc, 0);
            ++r->done;
            ++completed;
        }
    }
    r->fed += w;
    return completed;
}

} // namespace

int pm_reduce_row(pm_reducer* r, const std::uint64_t* values, int weight, std::uint64_t* out) {
    if (weight < 1 || r->fed >= r->src_height)
        return 0;
    reduce_across(r, values);
    return reduce_down(r, weight, out);
}

void pm_fit_size(std::uint64_t cols, std::uint64_t height, std::uint64_t box_cols, std::uint64_t box_rows,
                 std::uint64_t* fit_cols, std::uint64_t* fit_rows) {
    *fit_cols = 0;
    *fit_rows = 0;
    if (cols == 0 || height == 0 || box_cols == 0 || box_rows == 0)
        return;
    if (cols <= box_cols && height <= box_rows) {
        *fit_cols = cols;
        *fit_rows = height;
        return;
    }
    // Limited by the width when cols / height >= box_cols / box_rows. The
    // products stay within 64 bits for sizes below 2^31.
    if (cols * box_rows >= height * box_cols) {
        *fit_cols = box_cols;
        *fit_rows = std::max<std::uint64_t>(1, (2 * height * box_cols + cols) / (2 * cols));
    } else {
        *fit_rows = box_rows;
        *fit_cols = std::max<std::uint64_t>(1, (2 * cols * box_rows + height) / (2 * height));
    }
}

int pm_reduce_bilevel_row(pm_reducer* r, const unsigned char* pixels, int weight, unsigned char* grey) {
    if (weight < 1 || r->fed >= r->src_height)
        return 0;
    const std::size_t oc = r->out_cols;
    if (oc == r->src_cols && r->out_rows == r->src_height) {
        // Nothing made smaller (a picture that fits as it is): each pixel
        // is its own average, and the row stands for `weight` rows.
        const std::size_t rows = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(weight), r->src_height - r->fed));
        for (std::size_t x = 0; x < oc; ++x)
            grey[x] = pixels[x] == 0 ? 255 : 0;
        for (std::size_t k = 1; k < rows; ++k)
            std::copy(grey, grey + oc, grey + k * oc);
        r->fed += rows;
        r->done += rows;
        return static_cast<int>(rows);
    }
    // A row completes at most `weight` output rows, and no more than there are.
    const std::size_t most =
        static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(weight), r->out_rows));
    if (r->finished.size() < most * oc)
        r->finished.resize(most * oc);
    reduce_bilevel_across(r, pixels);
    const int rows = reduce_down(r, weight, r->finished.data());
    const std::size_t n = static_cast<std::size_t>(rows) * oc;
    // The grey of a sum, as pm_srgb8_of_light gives it, without a division:
    // the light sum x 2^24 / divisor, rounded down, reaches the threshold
    // T of grey k exactly when sum x 2^24 >= T x divisor, that is when the
    // sum reaches ceil(T x divisor / 2^24). Those sums fit in 64 bits for
    // a divisor below 2^40, far past any picture a program holds.
    constexpr std::uint64_t exact_limit = std::uint64_t{1} << 40;
    if (r->divisor < exact_limit && r->grey_sums.empty()) {
        r->grey_sums.resize(255);
        for (std::size_t k = 1; k < 256; ++k)
            r->grey_sums[k - 1] = (pm_srgb8_from_light[k] * r->divisor + pm_light_white - 1) >> 24;
    }
    const std::uint64_t* first = r->grey_sums.data();
    const std::uint64_t white = r->divisor;
    for (std::size_t i = 0; i < n; ++i) {
        // Most pixels of a black and white picture are all black or all
        // white.
        const std::uint64_t sum = r->finished[i];
        grey[i] = static_cast<unsigned char>(sum == 0 ? 0
                                             : sum == white ? 255
                                             : white < exact_limit
                                                 ? std::upper_bound(first, first + 255, sum) - first
                                                 : pm_srgb8_of_light(sum, white));
    }
    return rows;
}
