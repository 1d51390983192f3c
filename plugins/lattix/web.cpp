// Polar cells: sectors of rings about the Center. Per row: the angles about the Center
// per distinct column distance (mirrored columns share them), the offsets, then the
// shading. The fast routine estimates the angles (within kAngleError of the library's
// arc tangent, which its margins cover) four at a time; the pixels its offsets cannot
// decide, and every pixel of a frame they do not serve, take the library's.
#include <cmath>
#include <cstring>

#include "avx2.h"
#include "cells.h"
#include "near_trig.h"
#include "offsets.h"
#include "shading.h"

namespace lattix {
namespace {

// The distinct distances of columns 0 ... n - 1 from c (n <= kMaxColumns), nearest first.
void BuildAxis(ColumnAxis& a, int32_t n, float c) {
    const double center = c;
    const int32_t split = static_cast<int32_t>(std::fmin(std::fmax(std::ceil(center), 0.0), n));  // first >= c
    int32_t lo = split - 1, hi = split, count = 0;
    while (lo >= 0 || hi < n) {
        const double dl = lo >= 0 ? center - lo : HUGE_VAL;
        const double dh = hi < n ? hi - center : HUGE_VAL;
        a.dist[count] = dl < dh ? dl : dh;
        if (dl <= dh) a.indexOf[lo--] = count;
        if (dh <= dl) a.indexOf[hi++] = count;
        ++count;
    }
    a.count = count;
    // the loops' spare lanes, up to four at a time
    for (int32_t v = n; v < n + 4; ++v) a.indexOf[v] = 0;
    for (int32_t j = count; j < count + 4; ++j) a.dist[j] = 1.0;
}

// The per-column tables: the Center's side of each column and its distance.
void BuildTables(WebTables& t, const vl::Frame& f, const Setup& s) {
    BuildAxis(t.axis, f.cols, s.cx);
    const double invCell = 1.0 / s.cell, unitsPerCell = kUnitsPerRadian * invCell;
    for (int32_t x = 0; x < f.cols + 4; ++x) {
        const float fx = static_cast<float>(x);
        const double dx = static_cast<double>(fx) - s.cx;  // exact: both are floats
        t.colSquare[x] = dx * dx;
        t.turnBase[0][x] = fx < s.cx ? vl::kPi314 : vl::kTwoPi628;
        t.turnSign[0][x] = fx < s.cx ? 1.0 : -1.0;
        t.turnBase[1][x] = fx > s.cx ? 0.0 : vl::kPi314;
        t.turnSign[1][x] = fx > s.cx ? 1.0 : -1.0;
        for (int side = 0; side < 2; ++side) {
            t.fastTurn0[side][x] = t.turnBase[side][x] * unitsPerCell + kUnitsAtZeroAngle * invCell - 0.5;
            t.fastTurn1[side][x] = t.turnSign[side][x] * unitsPerCell;
        }
        t.fastSquare[x] = t.colSquare[x] * invCell * invCell;
    }
    for (int32_t j = 0; j < t.axis.count + 4; ++j) {
        const double d = t.axis.dist[j];
        t.fastSquareDistinct[j] = d * d * invCell * invCell;  // as fastSquare: |d| and d square alike
    }
}

// One row about the Center: its distance (the rise of every angle), that squared, and
// its side (0 above the Center, 1 at or below).
struct RowAbout {
    double rise, square;
    int below;
};
inline RowAbout RowAboutCenter(const Setup& s, int32_t y) {
    const float fy = static_cast<float>(y);
    const double dy = static_cast<double>(s.cy) - fy;  // exact: both are floats
    return RowAbout{std::fabs(dy), dy * dy, fy < s.cy ? 0 : 1};
}

// The library's angles of one row, rise = |y - cy|, per distinct column distance.
void ExactAngles(const ColumnAxis& axis, double rise, double* angles) {
    for (int32_t j = 0; j < axis.count; ++j) angles[j] = std::atan(rise / axis.dist[j]);
}

#if defined(VL_HAS_AVX2)
VL_AVX2 void EstimatedAnglesAvx2(const ColumnAxis& axis, double rise, double* angles) {
    const __m256d down = _mm256_set1_pd(rise);
    for (int32_t j = 0; j < axis.count; j += 4)
        _mm256_storeu_pd(angles + j, vl::NearAtan4(down, _mm256_loadu_pd(axis.dist + j)));
}
#endif

// Whether the frame takes the AVX2 forms (never in a build for another processor).
bool UseAvx2() {
#if defined(VL_HAS_AVX2)
    return vl::CpuHasAvx2();
#else
    return false;
#endif
}

// Estimates of the angles of one row (NaN at the Center itself).
void EstimatedAngles(const ColumnAxis& axis, double rise, [[maybe_unused]] bool avx2, double* angles) {
#if defined(VL_HAS_AVX2)
    if (avx2) return EstimatedAnglesAvx2(axis, rise, angles);
#endif
    for (int32_t j = 0; j < axis.count; ++j) angles[j] = vl::NearAtan(rise, axis.dist[j]);
}

// Polar cells, one row, from the angles (per distinct column distance) and per-column
// tables: t / S - 1/2 = turn0 + turn1 x angle (the quadrant's base and sign folded in),
// and (r / S)^2 = colSquare + rowSquare.
template <int M, bool Inv>
void WebOffsets(const Offsets& o, const double* turn0, const double* turn1, const double* angle,
                const int32_t* colIndex, const double* colSquare, double rowSquare, int32_t cols, double* offset) {
    for (int32_t x = 0; x < cols; x += 2) {
        Lanes nearA, nearB;
        const Lanes at = _mm_set_pd(angle[colIndex[x + 1]], angle[colIndex[x]]);
        const Lanes qa = Add(Load(turn0 + x), Mul(Load(turn1 + x), at));  // NaN at the Center
        const Lanes a = Sub(qa, Nearest(qa, o.farA, &nearA));
        const Lanes qb = Sub(_mm_sqrt_pd(Add(Load(colSquare + x), Splat(rowSquare))), Splat(0.5));
        const Lanes b = Sub(qb, Nearest(qb, o.farB, &nearB));
        const Lanes clear = _mm_and_pd(nearA, nearB);
        Lanes k;
        if constexpr (M == kBubble)
            k = SpotOffset<Inv>(o, a, b, clear);
        else
            k = RampOffset(o, a, b, clear);
        _mm_storeu_pd(offset + x, k);
    }
}

// Polar cells, one row, with the roots in float precision and in short passes (the
// steps of one pixel depend on each other; the passes let the pixels overlap): the
// radius per distinct column distance, then the angle part and the ramps or Bubble's
// squared distance per column, then Bubble's root.
template <int M, bool Inv>
void WebOffsetsFloatRoot(const Offsets& frameOffsets, WebTables& w, const double* turn0, const double* turn1,
                         double rowSquare, int32_t cols) {
    const Offsets o = frameOffsets;  // a private copy: the stores cannot alias it
    const double* angle = w.angles;
    const int32_t* colIndex = w.axis.indexOf;
    const double* colSquare = w.fastSquareDistinct;
    double* offset = w.offset;
    const Lanes rise = Splat(rowSquare), half = Splat(0.5);
    for (int32_t j = 0; j < w.axis.count; j += 4) {
        Lanes root[2];
        FloatRoots(Add(Load(colSquare + j), rise), Add(Load(colSquare + j + 2), rise), &root[0], &root[1]);
        for (int h = 0; h < 2; ++h) {
            Lanes near;
            const Lanes qb = Sub(root[h], half);
            const Lanes b = Sub(qb, Nearest(qb, o.farB, &near));
            Lanes term;
            if constexpr (M == kBubble) {
                const Lanes db = Add(b, Splat(o.spotB));
                term = Mul(db, db);
            } else {
                term = Add(Splat(o.ramp0), Mul(b, Splat(o.rampB)));
            }
            _mm_storeu_pd(w.radiusTerm + j + 2 * h, term);
            _mm_storeu_pd(w.radiusClear + j + 2 * h, near);
        }
    }
    for (int32_t x = 0; x < cols; x += 2) {
        const int32_t j0 = colIndex[x], j1 = colIndex[x + 1];
        Lanes nearA;
        const Lanes qa = Add(Load(turn0 + x), Mul(Load(turn1 + x), _mm_set_pd(angle[j1], angle[j0])));  // NaN at the Center
        _mm_storeu_pd(w.along + x, Sub(qa, Nearest(qa, o.farA, &nearA)));
        _mm_storeu_pd(w.clear + x, _mm_and_pd(nearA, _mm_set_pd(w.radiusClear[j1], w.radiusClear[j0])));
    }
    if constexpr (M == kBubble) {
        for (int32_t x = 0; x < cols; x += 2) {
            const Lanes da = Add(Load(w.along + x), Splat(o.spotA));
            const Lanes radial = _mm_set_pd(w.radiusTerm[colIndex[x + 1]], w.radiusTerm[colIndex[x]]);
            // as SpotSquare, then rounded to a float for its root
            _mm_storel_pi(reinterpret_cast<__m64*>(w.spotSquare + x), _mm_cvtpd_ps(Add(Mul(da, da), radial)));
        }
        for (int32_t x = 0; x < cols; x += 4) {
            const __m128 root = _mm_sqrt_ps(_mm_loadu_ps(w.spotSquare + x));
            _mm_storeu_pd(offset + x, SpotOffsetFromDistance<Inv>(o, _mm_cvtps_pd(root), Load(w.clear + x)));
            _mm_storeu_pd(offset + x + 2, SpotOffsetFromDistance<Inv>(o, _mm_cvtps_pd(_mm_movehl_ps(root, root)),
                                                                      Load(w.clear + x + 2)));
        }
    } else {
        for (int32_t x = 0; x < cols; x += 2) {
            const Lanes radial = _mm_set_pd(w.radiusTerm[colIndex[x + 1]], w.radiusTerm[colIndex[x]]);
            // the ramp's term, the radial part first (the bound covers either order)
            _mm_storeu_pd(offset + x,
                          Offset(Add(radial, Mul(Load(w.along + x), Splat(o.rampA))), o.far, Load(w.clear + x)));
        }
    }
}

template <int M, bool Inv>
void RenderWeb(WebTables& t, const vl::Frame& f, const Shading& frameShading) {
    const Shading sh = frameShading;  // a private copy: the pixel stores cannot alias it
    const Setup& s = sh.s;
    if (f.cols > kMaxColumns) {
        vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
            float a, b;
            WebPos(s, x, y, &a, &b);
            Shade<M, Inv>(sh, ColTerm<M, Inv>(s, a), RowTerm<M, Inv>(s, b), p, out);
        });
        return;
    }
    const WebKey key{f.cols, s.cx, s.cell};
    if (!t.valid || std::memcmp(&key, &t.key, sizeof key) != 0) {
        BuildTables(t, f, s);
        t.key = key;
        t.valid = true;
    }
    const ColumnAxis& axis = t.axis;
    const int32_t* colIndex = axis.indexOf;
    const double* colSquare = t.colSquare;
    // The written order of one pixel from its row and the arc tangent of its quotient.
    auto exact = [&](int32_t x, double angle, const RowAbout& row, vl::Pixel p, uint8_t* out) {
        const float a = WebTurnPos(s, t.turnBase[row.below][x] + t.turnSign[row.below][x] * angle);
        const float b = CellPos(std::sqrt(colSquare[x] + row.square), s.cell);
        Shade<M, Inv>(sh, ColTerm<M, Inv>(s, a), RowTerm<M, Inv>(s, b), p, out);
    };
    Offsets o;
    if (MakeOffsets<M, Inv>(sh, f, true, &o)) {
        const double invCell = 1.0 / s.cell;
        const bool avx2 = UseAvx2();
        for (int32_t y = 0; y < f.height; ++y) {
            const RowAbout row = RowAboutCenter(s, y);
            const double* turn0 = t.fastTurn0[row.below];
            const double* turn1 = t.fastTurn1[row.below];
            const double rowSquare = row.square * invCell * invCell;  // in cells
            EstimatedAngles(axis, row.rise, avx2, t.angles);
            if (o.floatRoot)
                WebOffsetsFloatRoot<M, Inv>(o, t, turn0, turn1, rowSquare, f.cols);
            else
                WebOffsets<M, Inv>(o, turn0, turn1, t.angles, colIndex, t.fastSquare, rowSquare, f.cols, t.offset);
            ShadeRow(f, y, t.offset, [&](int32_t x, vl::Pixel p, uint8_t* out) {
                exact(x, std::atan(row.rise / axis.dist[colIndex[x]]), row, p, out);
            });
        }
        return;
    }
    RowAbout row{};
    int32_t rowY = -1;
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        if (y != rowY) {  // the loop runs row by row
            row = RowAboutCenter(s, y);
            ExactAngles(axis, row.rise, t.angles);
            rowY = y;
        }
        exact(x, t.angles[colIndex[x]], row, p, out);
    });
}

}  // namespace

void RenderWebCells(WebTables& tables, const vl::Frame& f, const Shading& sh) {
    WithModeAndInvert(sh.s, [&](auto mode, auto invert) {
        RenderWeb<decltype(mode)::value, decltype(invert)::value>(tables, f, sh);
    });
}

}  // namespace lattix
