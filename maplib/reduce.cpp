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

void pm_reduce_across(pm_reducer* r, const std::uint64_t* values) {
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

int pm_reduce_down(pm_reducer* r, int weight, std::uint64_t* out) {
    if (weight < 1 || r->fed >= r->src_height)
        return 0;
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

int pm_reduce_row(pm_reducer* r, const std::uint64_t* values, int weight, std::uint64_t* out) {
    if (weight < 1 || r->fed >= r->src_height)
        return 0;
    pm_reduce_across(r, values);
    return pm_reduce_down(r, weight, out);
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
