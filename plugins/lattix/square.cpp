// Square cells: a depends on x alone and b on y alone, so what each axis contributes is
// tabled per column and per row (kept while the frame's size and the values they come
// from stay); a pixel then costs one square root (Bubble) or one addition (the ramps),
// two pixels at a time, and three integer additions to shade.
#include <cstring>

#include "cells.h"
#include "offsets.h"
#include "shading.h"

namespace lattix {
namespace {

// One row of offsets. Bubble: colTerm and rowTerm are the squared distances to the spot
// centre, in pixels; the ramps: colTerm is E - 1/2 - m1 x halfRate, rowTerm m2.
template <int M, bool Inv>
void SquareOffsets(const Offsets& o, const double* colTerm, double rowTerm, int32_t cols, double* offset) {
    const Lanes all = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (int32_t x = 0; x < cols; x += 2) {
        const Lanes col = Load(colTerm + x);
        Lanes k;
        if constexpr (M == kBubble) {
            // SpotOffsetFromDistance with every lane clear (its masks cost the root's pace)
            const Lanes scaled = Mul(_mm_sqrt_pd(Add(col, Splat(rowTerm))), Splat(o.spotScale));
            if (Inv) {
                k = Offset(Add(scaled, Splat(o.lit)), o.far, all);
            } else {
                const Lanes lit = Offset(Sub(Splat(o.lit), scaled), o.far, _mm_cmplt_pd(scaled, Splat(o.litBelow)));
                k = Select(_mm_cmpgt_pd(scaled, Splat(o.darkAbove)), Splat(o.darkK), lit);
            }
        } else {
            k = Offset(Add(col, Splat(-rowTerm * o.halfRate)), o.far, all);
        }
        _mm_storeu_pd(offset + x, k);
    }
}

template <int M, bool Inv>
void BuildTables(SquareTables& t, const vl::Frame& f, const Setup& s) {
    for (int32_t x = 0; x < f.cols; ++x) t.colTerm[x] = ColTerm<M, Inv>(s, CellPos(x, s.cell));
    for (int32_t y = 0; y < f.height; ++y) t.rowTerm[y] = RowTerm<M, Inv>(s, CellPos(y, s.cell));
    if constexpr (M == kBubble) {
        for (int32_t x = 0; x < f.cols; ++x) t.colOffsetTerm[x] = t.colTerm[x];
    } else {
        const double start = s.bright - 0.5, halfRate = HalfRate(s);
        for (int32_t x = 0; x < f.cols; ++x) t.colOffsetTerm[x] = start - t.colTerm[x] * halfRate;
    }
    // the two-at-a-time loop's spare lane
    t.colTerm[f.cols] = t.colOffsetTerm[f.cols] = 0;
}

template <int M, bool Inv>
void RenderSquare(SquareTables& t, const vl::Frame& f, const Shading& frameShading) {
    const Shading sh = frameShading;  // a private copy: the pixel stores cannot alias it
    const Setup& s = sh.s;
    if (f.cols > kMaxColumns || f.height > vl::kMaxFrameSide) {
        vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
            Shade<M, Inv>(sh, ColTerm<M, Inv>(s, CellPos(x, s.cell)), RowTerm<M, Inv>(s, CellPos(y, s.cell)), p,
                          out);
        });
        return;
    }
    const SquareKey key{M, Inv, f.cols, f.height, s.cell, s.spotX, s.spotY, s.xShift, s.yShift, s.bright, s.amount};
    if (!t.valid || std::memcmp(&key, &t.key, sizeof key) != 0) {
        BuildTables<M, Inv>(t, f, s);
        t.key = key;
        t.valid = true;
    }
    const double* colTerm = t.colTerm;
    const double* rowTerm = t.rowTerm;
    Offsets o;
    if (MakeOffsets<M, Inv>(sh, f, false, &o)) {
        if constexpr (M == kBubble) o.spotScale /= s.cell;  // the distances are in pixels here
        for (int32_t y = 0; y < f.height; ++y) {
            const double row = rowTerm[y];
            SquareOffsets<M, Inv>(o, t.colOffsetTerm, row, f.cols, t.offset);
            ShadeRow(f, y, t.offset, [&](int32_t x, vl::Pixel p, uint8_t* out) {
                Shade<M, Inv>(sh, colTerm[x], row, p, out);
            });
        }
        return;
    }
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        Shade<M, Inv>(sh, colTerm[x], rowTerm[y], p, out);
    });
}

}  // namespace

void RenderSquareCells(SquareTables& tables, const vl::Frame& f, const Shading& sh) {
    WithModeAndInvert(sh.s, [&](auto mode, auto invert) {
        RenderSquare<decltype(mode)::value, decltype(invert)::value>(tables, f, sh);
    });
}

}  // namespace lattix
