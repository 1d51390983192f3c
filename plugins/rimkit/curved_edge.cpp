// "Curved Edge", tabled path: a row's offsets from the sines of its scaled column
// terms (a1, a2: from the instance's tables where |n| is within their reach), of the
// distance and angle (b1) and of the angle over the distance (b2).
#include <algorithm>
#include <cmath>

#include "row_stages.h"

namespace rimkit {

void SortCurveColumns(ColumnBuffers& columns, int32_t cols) {
    const Terms* terms = columns.terms;
    for (int32_t x = 0; x < cols; ++x) columns.cosOrder[x] = columns.sinOrder[x] = static_cast<uint16_t>(x);
    std::sort(columns.cosOrder, columns.cosOrder + cols,
              [terms](uint16_t a, uint16_t b) { return std::fabs(terms[a].d0) < std::fabs(terms[b].d0); });
    std::sort(columns.sinOrder, columns.sinOrder + cols,
              [terms](uint16_t a, uint16_t b) { return std::fabs(terms[a].d1) < std::fabs(terms[b].d1); });
    for (int32_t k = 0; k < cols; ++k) {
        columns.cosSorted[k] = terms[columns.cosOrder[k]].d0;
        columns.sinSorted[k] = terms[columns.sinOrder[k]].d1;
    }
}

namespace {

// a1 (or a2) of every column as float bits, in column order: n = the column's sorted
// term x the row, |n| growing along the sorted order; the table's entries while |n| is
// within reach, then the library's sine for the rest.
void ScaledSines(const double* sorted, const uint16_t* order, int32_t cols, int32_t row, int32_t factor,
                 const uint32_t* table, int32_t reach, double* scratch, uint32_t* out) {
    const double yd = row;
    int32_t k = 0;
    // |ScaledCos| <= 512 |y| (|Cos1024| <= 512): the truncation stays in range. The sign
    // of n is applied to the entry's sign bit, without a branch on it.
    for (; reach >= 0 && k < cols; ++k) {
        const int32_t n = static_cast<int32_t>(sorted[k] * yd);
        const uint32_t sign = static_cast<uint32_t>(n) & 0x80000000u;
        const uint32_t m = static_cast<uint32_t>(n >> 31);  // all ones when n < 0
        const uint32_t magnitude = (static_cast<uint32_t>(n) ^ m) - m;
        if (magnitude > static_cast<uint32_t>(reach)) break;
        out[order[k]] = table[magnitude] ^ sign;
    }
    const int32_t first = k, count = cols - first;
    for (int32_t j = 0; j < count; ++j)
        scratch[j] = Radians1024(static_cast<float>(WrapMul(static_cast<int32_t>(sorted[first + j] * yd), factor)));
    SinLoop(scratch, count);
    for (int32_t j = 0; j < count; ++j) out[order[first + j]] = Bits(static_cast<float>(512.0 * scratch[j] / 4));
}

}  // namespace

template <>
void FillEdges<kCurved>(const vl::Frame& f, const RenderSetup& s, const Terms& r, int32_t, EffectInstance& instance) {
    const int32_t cols = f.cols;
    RowBuffers& rows = instance.rows;
    const ColumnBuffers& columns = instance.columns;
    const FrameTables& tables = instance.tables;
    const int32_t row = r.i;  // y as a signed 16-bit value
    ScaledSines(columns.cosSorted, columns.cosOrder, cols, row, s.X, tables.curveA, s.curveReach, rows.a, rows.a1);
    ScaledSines(columns.sinSorted, columns.sinOrder, cols, row, s.Y, tables.curveB, s.curveReach, rows.b, rows.a2);
    for (int32_t x = 0; x < cols; ++x)
        rows.s1[x] = static_cast<float>(static_cast<double>(FloatBits(rows.a1[x])) - FloatBits(rows.a2[x]));

    // rc and rc as a float by |x - hw| (rows.memo and memoF, filled for the row's distance
    // from the middle); columns left of the middle read them backward, the others forward.
    const double F3 = s.F3, F4 = s.F4;
    double* b1 = rows.c;
    double* b2 = rows.d;
    auto terms = [&](int32_t x, int32_t d) {
        const double rc = rows.memo[d], th = rows.theta[x];
        b1[x] = Radians1024(static_cast<float>(std::sqrt(rc * rc + th * th) * F3));
        b2[x] = th / rows.memoF[d];
    };
    const int32_t split = std::clamp<int32_t>(s.hw, 0, cols);
    for (int32_t x = 0; x < split; ++x) terms(x, s.hw - x);
    for (int32_t x = split; x < cols; ++x) terms(x, x - s.hw);
    for (int32_t x = 0; x < cols; ++x) b2[x] = std::atan(b2[x]);
    for (int32_t x = 0; x < cols; ++x) b2[x] = Radians1024(static_cast<float>(b2[x] * 180.0 / vl::kPi314 * F4));
    SinLoop(b1, cols);
    SinLoop(b2, cols);
    const double q = s.q;
    float* e = rows.e;
    for (int32_t x = 0; x < cols; ++x) {
        const float first = static_cast<float>(512.0 * b1[x] / 4), second = static_cast<float>(512.0 * b2[x] / 4);
        e[x] = static_cast<float>(((static_cast<double>(first) - second + rows.s1[x]) / q) * 2);
    }
}

}  // namespace rimkit
