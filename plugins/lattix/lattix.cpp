// "Grid": divides the layer into square cells (or, with "Web", sectors of rings about
// "Center") and shades each pixel by its position within its cell: "Bubble" adds a
// round spot, "Shine" and "Toaster" a linear ramp. The alpha stays unchanged.
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <new>

#include "effect.h"
#include "frame.h"
#include "params.h"

namespace {

using vl::MapRange;
using vl::ToInt;

const vl::ParamSpec kParams[] = {
    vl::Popup("Effect", "Bubble|Shine|Toaster"),
    vl::Point("Center"),
    vl::FloatSlider("Grid size", 0, 255, 49, 0),
    vl::FloatSlider("X shift", 0, 255, 158, 0),
    vl::FloatSlider("Y shift", 0, 255, 166, 0),
    vl::FloatSlider("Amount", 0, 255, 211, 0),
    vl::FloatSlider("Brightness", -127, 128, 28, 0),
    vl::Checkbox("Web"),
    vl::Checkbox("Invert"),
};

enum ParamIndex { kEffect = 1, kCenter, kGridSize, kXShift, kYShift, kAmount, kBrightness, kWeb, kInvert };

// Unlike the other effects, this one takes the 1-based popup value itself as the mode.
enum Mode { kBubble = 1, kShine = 2, kToaster = 3 };
// A popup value no choice names passes the colour through the alpha mix.
constexpr int kPassThrough = 0;

// Columns and rows up to this count get per-frame tables; wider or taller frames take
// the direct path with the same arithmetic.
constexpr int32_t kMaxTable = 8192;
// Row and column tables hold spare entries: the fast loops run up to four pixels at a time.
constexpr int32_t kTableSize = kMaxTable + 4;

struct Setup {
    float cx, cy;          // Center, layer pixels
    float cell;            // S: cell size, pixels
    float halfDiagonal;    // D: half the layer diagonal, pixels
    float bright;          // E
    float spot;            // G: Bubble's spot strength
    float spotX, spotY;    // mx, my: Bubble's spot centre within a cell, pixels
    float xShift, yShift;  // ramp heights of Shine and Toaster
    float amount;
    double keep[256];      // V x (1 - 255 / Amount) per channel value V
    int32_t dark[256];     // Bubble's value where the spot is negative: V - E, held as a float
};

// S x frac(v / S), frac taken toward zero: the position within a cell along one axis.
inline float CellPos(double v, float S) {
    const double q = v / S;
    return static_cast<float>(static_cast<double>(S) * (q - std::trunc(q)));
}

// Polar cell position: a along the circle (a turn is 1024 units from 512 at angle 0),
// b along the radius.
inline void WebPos(const Setup& s, int32_t x, int32_t y, float* a, float* b) {
    const float theta = static_cast<float>(
        vl::PointAngle(static_cast<float>(x), static_cast<float>(y), s.cx, s.cy));
    const float t = static_cast<float>(static_cast<double>(theta) * 1024.0 / 360.0 + 512.0);
    *a = CellPos(t, s.cell);
    const double dx = static_cast<double>(x) - s.cx, dy = static_cast<double>(y) - s.cy;
    *b = CellPos(std::sqrt(dx * dx + dy * dy), s.cell);
}


// The polar position a from the angle in radians as PointAngle works it out before its
// float rounding (the angle's quadrant already applied).
inline float WebTurnPos(const Setup& s, double radians) {
    const float theta = static_cast<float>(static_cast<double>(static_cast<float>(radians)) * 180.0 / vl::kPi314);
    const float t = static_cast<float>(static_cast<double>(theta) * 1024.0 / 360.0 + 512.0);
    return CellPos(t, s.cell);
}

// What one axis contributes, a function of a alone (or b alone): Bubble the squared
// distance to the spot centre along that axis, the ramps the (inverted) ramp value
// held as a float.
template <int M, bool Inv>
inline double AxisTerm(const Setup& s, float pos, float spotPos, float shift) {
    if constexpr (M == kBubble) {
        const double d = static_cast<double>(pos) - spotPos;
        return d * d;
    } else {
        float m = static_cast<float>(MapRange(pos, 0, s.cell, 0, shift));
        if (Inv) m = static_cast<float>(std::fabs(static_cast<double>(shift) - m));
        return m;
    }
}

template <int M, bool Inv>
inline double ColTerm(const Setup& s, float a) { return AxisTerm<M, Inv>(s, a, s.spotX, s.xShift); }
template <int M, bool Inv>
inline double RowTerm(const Setup& s, float b) { return AxisTerm<M, Inv>(s, b, s.spotY, s.yShift); }

// One pixel from its two axis terms: the three channel values, clamped and mixed.
template <int M, bool Inv>
inline void Shade(const Setup& s, double colTerm, double rowTerm, vl::Pixel p, uint8_t* out) {
    const int v[3] = {p.r, p.g, p.b};
    int32_t c[3];
    if constexpr (M == kBubble) {
        float sp = static_cast<float>(255.0 - std::sqrt(colTerm + rowTerm) * s.spot / s.halfDiagonal);
        if (Inv) sp = static_cast<float>(255.0 - sp + 128.0);
        if (sp < 0) {
            for (int i = 0; i < 3; ++i) c[i] = s.dark[v[i]];
        } else {
            for (int i = 0; i < 3; ++i)
                c[i] = ToInt(static_cast<float>(static_cast<double>(v[i]) + sp - s.bright));
        }
    } else if constexpr (M == kShine || M == kToaster) {
        const double half = (colTerm + rowTerm) / 2.0;  // (m1 + m2) / 2
        for (int i = 0; i < 3; ++i)
            c[i] = ToInt((static_cast<double>(v[i]) - half) * 255.0 / s.amount + s.keep[v[i]] + s.bright);
    } else {
        for (int i = 0; i < 3; ++i) c[i] = v[i];
    }
    vl::StorePixel(out, p.a, vl::AlphaMix(c[0], p.a, p.r), vl::AlphaMix(c[1], p.a, p.g),
                   vl::AlphaMix(c[2], p.a, p.b));
}

// ---- Whole-number offsets ----
//
// Every channel value is V plus a term that is the same for the three channels of a
// pixel (Bubble: s - E; the ramps: E - (m1 + m2) / 2 x 255 / Amount, up to a drift of
// V x (255 / Amount - w) from w being held as a float), truncated and clamped. When that
// term's fraction stays clear of the whole numbers by more than every rounding the
// written order can add, each channel is clamp(V + floor(term)), whatever V is. So the
// fast routines work out the term from cheap products (no division, no float rounding)
// two pixels at a time, together with a bound on how far it can be from the written
// order's, and shade with three integer additions. A pixel whose term comes too close
// to a whole number (about one in a thousand in polar cells, far fewer in square ones)
// is shaded in the written order, and so is every pixel of a frame whose values make the
// bound useless (not a number, infinite, huge) or of a build without SSE2.

constexpr double kSlow = -0x1p30;        // offset of a pixel the written order must shade
constexpr double kOffsetLimit = 0x1p27;  // terms and cell quotients stay below this
constexpr double kSlack = 1.0 + 0x1p-40;
// Radians to turn units: 180 / 3.14 degrees per radian, 1024 / 360 units per degree.
constexpr double kUnitsPerRadian = 180.0 / vl::kPi314 * 1024.0 / 360.0;
// How far the turn position t (512 to 1536 units) can move through the three float
// roundings of the written order (the angle in radians, in degrees, t itself): half a
// float step each, 1024 + 1024 + 1536 units x 2^-24; the double steps stay below 2^-30.
constexpr double kTurnError = 3584.0 * 0x1p-24 + 0x1p-30;

// Per-frame constants of the fast routines. A term u is handled as u - 1/2, whose
// nearest whole number is floor(u); "far" is how far u - 1/2 may lie from it (1/2 less
// the margin). Positions within a cell are handled as fractions of S less 1/2.
struct Offsets {
    double far;            // for the term
    double farA, farB;     // for the cell quotients t / S and r / S (polar cells)
    // Bubble: u - 1/2 = lit + sign x dist / S x scale, dist / S from the fractions
    // less spotA and spotB; where s would be below 0, the offset is darkK.
    double spotA, spotB;   // 1/2 - mx / S, 1/2 - my / S
    double spotScale;      // S x G / D
    double lit;            // 127.5 - E inverted, 254.5 - E otherwise
    double darkAbove, litBelow;  // dark where dist / S x scale > darkAbove, lit where < litBelow
    double darkK;          // kSlow if V - E does not shift evenly
    // Shine and Toaster: u - 1/2 = ramp0 + fractions x rampA and rampB.
    double ramp0, rampA, rampB;
    double halfRate;       // 255 / Amount / 2 (square cells: E - 1/2 - m1 x halfRate per column)
    // Polar cells: the square roots of the radius and of Bubble's distance are taken in
    // float precision (four at a time) where the cells are few enough across the frame
    // for the margins to stay fine; else in double precision.
    bool floatRoot;
};

// Relative error of a square root taken in float precision from a double: the double
// rounded to a float, then the correctly rounded root (1.5 x 2^-24, rounded up).
constexpr double kFloatRootError = 0x1p-23;
// Above this the float roots' margins would grow (radii in cells, Bubble's magnitude).
constexpr double kFloatRootCells = 1024.0;
constexpr double kFloatRootMagnitude = 0x1p16;

// The frame's constants and error bounds; false when the frame takes the written order.
template <int M, bool Inv>
bool MakeOffsets(const Setup& s, const vl::Frame& f, bool web, Offsets* o) {
#if !defined(__SSE2__)
    (void)s, (void)f, (void)web, (void)o;
    return false;
#else
    const double S = s.cell, E = s.bright;
    if (!(S >= 0x1p-8) || !std::isfinite(E)) return false;  // Grid size 0 or not a number
    // Bounds on how far the fast cell positions a and b can be from the written ones
    // (pixels); square cells use the written ones.
    double errA = 0, errB = 0;
    o->floatRoot = false;
    if (web) {
        const double dx = std::fmax(std::fabs(static_cast<double>(s.cx)),
                                    std::fabs(static_cast<double>(f.cols) - s.cx));
        const double dy = std::fmax(std::fabs(static_cast<double>(s.cy)),
                                    std::fabs(static_cast<double>(f.height) - s.cy));
        const double rMax = std::sqrt(dx * dx + dy * dy) * kSlack + 1.0;
        if (!(rMax / S < kOffsetLimit)) return false;
        o->floatRoot = rMax / S < kFloatRootCells;
        if constexpr (M == kBubble) {
            const double scale = static_cast<double>(s.spot) / s.halfDiagonal;
            if (!((1.5 * S + 1.0) * std::fabs(scale) < kFloatRootMagnitude)) o->floatRoot = false;
        }
        const double marginA = kTurnError / S * kSlack;
        double marginB = 0x1p-48 * (rMax / S + 1.0);
        if (o->floatRoot) marginB += (kFloatRootError * (rMax / S) + 0x1p-60) * kSlack;
        o->farA = 0.5 - marginA;
        o->farB = 0.5 - marginB;
        // frac off by the quotient's error, then S x frac rounded to a float
        errA = kTurnError * kSlack + S * 0x1p-23;
        errB = S * marginB + S * 0x1p-23;
    }
    double margin;
    if constexpr (M == kBubble) {
        const double scale = static_cast<double>(s.spot) / s.halfDiagonal;
        if (!std::isfinite(s.spotX) || !std::isfinite(s.spotY) || !std::isfinite(scale)) return false;
        // |a - mx| and |b - my| stay below S, so the distance below 1.5 S.
        const double magnitude = 400.0 + (1.5 * S + 1.0) * std::fabs(scale) * kSlack;
        if (!(magnitude < 0x1p26)) return false;
        // The products for the divisions by S and D, the float roundings of s (and of
        // the inverted s), and the cell positions' error through the distance ...
        double spotMargin =
            0x1p-46 * magnitude + (errA + errB) * std::fabs(scale) * kSlack + 0x1p-22 * magnitude;
        // the distance (below 1.5 cells) as a float root
        if (o->floatRoot) spotMargin += (kFloatRootError * 1.5 + 0x1p-60) * S * std::fabs(scale) * kSlack;
        // ... plus V + s - E rounded to a float.
        margin = spotMargin + 0x1p-22 * (magnitude + 255.0 + std::fabs(E));
        o->spotA = 0.5 - s.spotX / S;
        o->spotB = 0.5 - s.spotY / S;
        o->spotScale = S * scale;
        o->lit = (Inv ? 127.5 : 254.5) - E;
        o->darkAbove = 255.0 + spotMargin;
        o->litBelow = 255.0 - spotMargin;
        // Where s < 0 the channel is V - E held as a float: one offset if every V agrees.
        const int32_t k = static_cast<int32_t>(std::floor(-E));
        o->darkK = k;
        for (int v = 0; v < 256; ++v)
            if (vl::Clamp255(s.dark[v]) != vl::Clamp255(v + k)) o->darkK = kSlow;
    } else {
        const double A = s.amount, rate = 255.0 / A;
        const double w = static_cast<float>(rate);  // the w of the written order
        const double xs = s.xShift, ys = s.yShift;
        // Every intermediate of the written order stays below this.
        const double magnitude = (255.0 + std::fabs(xs) + std::fabs(ys)) * std::fabs(rate) * kSlack +
                                 255.0 * std::fabs(1.0 - w) + std::fabs(E) + 256.0;
        if (!(magnitude < kOffsetLimit)) return false;  // also Amount 0 and anything not a number
        const double halfRate = rate * 0.5;
        // V x (255 / Amount - w) at V = 255, the double roundings, and (polar cells) the
        // error of m1 and m2 from a and b plus their float roundings.
        const double drift = 255.0 * (std::fabs(rate - w) + 0x1p-52 * std::fabs(rate));
        double errM = 0;
        if (web)
            errM = errA * std::fabs(xs / S) * kSlack + 0x1p-22 * std::fabs(xs) +
                   errB * std::fabs(ys / S) * kSlack + 0x1p-22 * std::fabs(ys);
        margin = drift + 0x1p-44 * magnitude + errM * std::fabs(halfRate) * kSlack;
        o->halfRate = halfRate;
        // m1 = S x frac x X shift / S, inverted |X shift| x (1 - frac); likewise m2.
        const double mA = Inv ? std::fabs(xs) : xs, mB = Inv ? std::fabs(ys) : ys;
        const double sign = Inv ? 1.0 : -1.0;
        o->rampA = sign * mA * halfRate;
        o->rampB = sign * mB * halfRate;
        o->ramp0 = E - 0.5 * (mA + mB) * halfRate - 0.5;
    }
    if (!(margin < 0.25)) return false;
    o->far = 0.5 - margin;
    return true;
#endif
}

// Channel results clamp(V + k), mixed with the input by its alpha. Values are never
// negative, so the quotients can be unsigned.
inline uint8_t ShiftMix(int v, int32_t k, unsigned alpha) {
    const int32_t c = v + k;
    const unsigned value = c <= 0 ? 0u : (c >= 255 ? 255u : static_cast<unsigned>(c));
    return static_cast<uint8_t>(value * alpha / 255u + (255u - alpha) * static_cast<unsigned>(v) / 255u);
}

inline void ShiftPixel(vl::Pixel p, int32_t k, uint8_t* out) {
    const unsigned alpha = static_cast<unsigned>(p.a);
    vl::StorePixel(out, p.a, ShiftMix(p.r, k, alpha), ShiftMix(p.g, k, alpha), ShiftMix(p.b, k, alpha));
}

#if defined(__SSE2__)
// Two pixels' doubles side by side.
using Lanes = __m128d;

inline Lanes Splat(double v) { return _mm_set1_pd(v); }
inline Lanes Add(Lanes a, Lanes b) { return _mm_add_pd(a, b); }
inline Lanes Sub(Lanes a, Lanes b) { return _mm_sub_pd(a, b); }
inline Lanes Mul(Lanes a, Lanes b) { return _mm_mul_pd(a, b); }
inline Lanes Load(const double* p) { return _mm_loadu_pd(p); }
inline Lanes Select(Lanes mask, Lanes yes, Lanes no) {
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

// The nearest whole number to w (adding and taking away 1.5 x 2^52 rounds to it), and a
// mask of the lanes where w lies nearer to it than far. NaN is never near.
inline Lanes Nearest(Lanes w, double far, Lanes* near) {
    const Lanes n = Sub(Add(w, Splat(0x1.8p52)), Splat(0x1.8p52));
    const Lanes off = _mm_andnot_pd(Splat(-0.0), Sub(w, n));
    *near = _mm_cmplt_pd(off, Splat(far));
    return n;
}

// Offsets from u - 1/2 where the term is clear, kSlow elsewhere and where clear is not set.
inline Lanes Offset(Lanes half, double far, Lanes clear) {
    Lanes near;
    const Lanes k = Nearest(half, far, &near);
    return Select(_mm_and_pd(clear, near), k, Splat(kSlow));
}

// Bubble's offsets from the fractions less 1/2 of the cell positions, a and b.
template <bool Inv>
inline Lanes SpotOffsetFromDistance(const Offsets& o, Lanes dist, Lanes clear) {
    const Lanes scaled = Mul(dist, Splat(o.spotScale));
    if (Inv) return Offset(Add(scaled, Splat(o.lit)), o.far, clear);  // s is at least 128
    const Lanes lit = Offset(Sub(Splat(o.lit), scaled), o.far, _mm_and_pd(clear, _mm_cmplt_pd(scaled, Splat(o.litBelow))));
    const Lanes dark = _mm_and_pd(clear, _mm_cmpgt_pd(scaled, Splat(o.darkAbove)));
    return Select(dark, Splat(o.darkK), lit);
}

// The squared distance to the spot centre, in cells, from the fractions less 1/2.
inline Lanes SpotSquare(const Offsets& o, Lanes a, Lanes b) {
    const Lanes da = Add(a, Splat(o.spotA)), db = Add(b, Splat(o.spotB));
    return Add(Mul(da, da), Mul(db, db));
}

template <bool Inv>
inline Lanes SpotOffset(const Offsets& o, Lanes a, Lanes b, Lanes clear) {
    return SpotOffsetFromDistance<Inv>(o, _mm_sqrt_pd(SpotSquare(o, a, b)), clear);
}

// Square roots of four non-negative doubles in float precision (kFloatRootError).
inline void FloatRoots(Lanes lo, Lanes hi, Lanes* rootLo, Lanes* rootHi) {
    const __m128 r = _mm_sqrt_ps(_mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
    *rootLo = _mm_cvtps_pd(r);
    *rootHi = _mm_cvtps_pd(_mm_movehl_ps(r, r));
}

// The ramps' offsets from the fractions less 1/2 of the cell positions, a and b.
inline Lanes RampOffset(const Offsets& o, Lanes a, Lanes b, Lanes clear) {
    return Offset(Add(Add(Splat(o.ramp0), Mul(a, Splat(o.rampA))), Mul(b, Splat(o.rampB))), o.far, clear);
}

// Square cells, one row. Bubble: colTerm and rowTerm are the squared distances to the
// spot centre, in pixels; the ramps: colTerm is E - 1/2 - m1 x halfRate, rowTerm m2.
template <int M, bool Inv>
void SquareOffsets(const Offsets& o, const double* colTerm, double rowTerm, int32_t cols, double* offset) {
    const Lanes all = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (int32_t x = 0; x < cols; x += 2) {
        const Lanes col = Load(colTerm + x);
        Lanes k;
        if constexpr (M == kBubble) {
            // in pixels here, so the scale is G / D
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

// Polar cells, one row, from the angles (atan values per distinct column distance) and
// per-column tables:
// t / S - 1/2 = turn0 + turn1 x angle (the quadrant's base and sign folded in), and
// (r / S)^2 = colSquare + rowSquare.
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

// Scratch rows of the float-root routine.
struct WebScratch {
    // per distinct column distance: from the fraction less 1/2 of r / S, Bubble's squared
    // distance along the radius, or the ramps' term without the part along the circle
    double radiusTerm[kTableSize];
    double radiusClear[kTableSize];  // ... and whether that fraction is clear (all bits set)
    double along[kTableSize];        // per column: the fraction less 1/2 of t / S
    double clear[kTableSize];        // per column: both fractions clear
    float spotSquare[kTableSize];    // per column: Bubble's squared distance, cells, as a float
};

// Polar cells, one row, with the roots in float precision and in short passes (the
// steps of one pixel depend on each other; the passes let the pixels overlap): the
// radius per distinct column distance (colSquare: (x - cx)^2 / S^2 of each), then the
// angle part and the ramps or Bubble's squared distance per column, then Bubble's root.
template <int M, bool Inv>
void WebOffsetsFloatRoot(const Offsets& frameOffsets, const double* turn0, const double* turn1, const double* angle,
                         const int32_t* colIndex, const double* colSquare, int32_t distinct, double rowSquare,
                         int32_t cols, WebScratch& w, double* offset) {
    const Offsets o = frameOffsets;  // a private copy: the stores cannot alias it
    const Lanes rise = Splat(rowSquare), half = Splat(0.5);
    for (int32_t j = 0; j < distinct; j += 4) {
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

// x / 255 in each 16-bit lane, exact for 0 <= x <= 65535.
inline __m128i Div255(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(-32639)), 7); }

// ShiftMix for two pixels widened to 16-bit lanes (a r g b a r g b) with their offsets
// (k0 k0 k0 k0 k1 k1 k1 k1); the alpha lanes are replaced afterwards.
inline __m128i ShiftMixPair(__m128i v, __m128i k) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0), 0);
    const __m128i c = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(v, k), _mm_setzero_si128()), _mm_set1_epi16(255));
    const __m128i own = Div255(_mm_mullo_epi16(c, alpha));
    const __m128i kept = Div255(_mm_mullo_epi16(v, _mm_sub_epi16(_mm_set1_epi16(255), alpha)));
    return _mm_add_epi16(own, kept);
}

// ShiftPixel for four pixels; returns a bit per pixel marked kSlow (left for the caller).
inline int ShiftFour(const uint8_t* in, const double* offset, uint8_t* out) {
    const __m128i k32 = _mm_unpacklo_epi64(_mm_cvttpd_epi32(Load(offset)), _mm_cvttpd_epi32(Load(offset + 2)));
    const int slow = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(k32, _mm_set1_epi32(int32_t(kSlow)))));
    // An offset beyond +-256 clamps every channel alike, so 16 bits hold it.
    __m128i k16 = _mm_packs_epi32(k32, k32);
    k16 = _mm_min_epi16(_mm_max_epi16(k16, _mm_set1_epi16(-256)), _mm_set1_epi16(256));
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i alphaMask = _mm_set1_epi32(0xFF);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(px, alphaMask), alphaMask)) == 0xFFFF) {
        // Four opaque pixels: each channel is clamp(V + k) itself, a saturating byte
        // addition of k or subtraction of -k (0 ... 255 each; one of them is 0).
        const __m128i up = _mm_packus_epi16(k16, k16);                                     // k0 .. k3, bytes
        const __m128i down = _mm_packus_epi16(_mm_sub_epi16(_mm_setzero_si128(), k16), k16);  // -k0 .. -k3
        const __m128i upQuads = _mm_unpacklo_epi16(_mm_unpacklo_epi8(up, up), _mm_unpacklo_epi8(up, up));
        const __m128i downQuads = _mm_unpacklo_epi16(_mm_unpacklo_epi8(down, down), _mm_unpacklo_epi8(down, down));
        const __m128i shifted = _mm_subs_epu8(_mm_adds_epu8(px, upQuads), downQuads);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(shifted, alphaMask));
        return slow;
    }
    const __m128i kPairs = _mm_unpacklo_epi16(k16, k16);  // k0 k0 k1 k1 k2 k2 k3 k3
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = ShiftMixPair(_mm_unpacklo_epi8(px, zero), _mm_unpacklo_epi32(kPairs, kPairs));
    const __m128i hi = ShiftMixPair(_mm_unpackhi_epi8(px, zero), _mm_unpackhi_epi32(kPairs, kPairs));
    const __m128i mixed = _mm_packus_epi16(lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_andnot_si128(alphaMask, mixed), _mm_and_si128(alphaMask, px)));
    return slow;
}
#else
template <int M, bool Inv>
void SquareOffsets(const Offsets&, const double*, double, int32_t, double*) {}
template <int M, bool Inv>
void WebOffsets(const Offsets&, const double*, const double*, const double*, const int32_t*, const double*, double,
                int32_t, double*) {}
struct WebScratch {};
template <int M, bool Inv>
void WebOffsetsFloatRoot(const Offsets&, const double*, const double*, const double*, const int32_t*, const double*,
                         int32_t, double, int32_t, WebScratch&, double*) {}
#endif

// One row from its offsets; a pixel marked kSlow goes to exact(x, pixel, out). The same
// input rule as the shared loop: whole rows inside the buffer are read directly, others
// pixel by pixel with zeros outside.
template <typename Exact>
inline void ShadeRow(const vl::Frame& f, int32_t y, const double* offset, Exact&& exact) {
    uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    int32_t x = 0;
    if (rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes) {
        const uint8_t* inRow = f.in + rowStart;
#if defined(__SSE2__)
        for (; x + 4 <= f.cols; x += 4) {
            // The slow pixels take their input from a copy read before the output is
            // written (the two may be one buffer).
            uint8_t copy[16];
            std::memcpy(copy, inRow + 4 * x, sizeof copy);
            const int slow = ShiftFour(copy, offset + x, outRow + 4 * x);
            for (int i = 0; slow >> i; ++i)
                if ((slow >> i) & 1) {
                    const uint8_t* q = copy + 4 * i;
                    exact(x + i, vl::Pixel{q[0], q[1], q[2], q[3]}, outRow + 4 * (x + i));
                }
        }
#endif
        for (; x < f.cols; ++x) {
            const uint8_t* q = inRow + 4 * x;
            const vl::Pixel p{q[0], q[1], q[2], q[3]};
            if (offset[x] == kSlow)
                exact(x, p, outRow + 4 * x);
            else
                ShiftPixel(p, static_cast<int32_t>(offset[x]), outRow + 4 * x);
        }
    } else {
        for (; x < f.cols; ++x) {
            const vl::Pixel p = vl::ReadInput(f, x, y);
            if (offset[x] == kSlow)
                exact(x, p, outRow + 4 * x);
            else
                ShiftPixel(p, static_cast<int32_t>(offset[x]), outRow + 4 * x);
        }
    }
}

// The square routine's per-frame tables, one for every mode.
struct SquareStorage {
    double colTable[kTableSize];
    double rowTable[kTableSize];
    double colOffsetTerm[kTableSize];
    double offset[kTableSize];
};
SquareStorage g_square;

// Square cells: a depends on x alone and b on y alone, so their terms are tabled once
// per frame; a pixel then costs one square root (Bubble) or one addition (the ramps).
template <int M, bool Inv>
void RenderSquare(const vl::Frame& f, const Setup& frameSetup) {
    const Setup s = frameSetup;  // a private copy: the pixel stores cannot alias it
    double* colTable = g_square.colTable;
    double* rowTable = g_square.rowTable;
    double* colOffsetTerm = g_square.colOffsetTerm;
    double* offset = g_square.offset;
    if (f.cols > kMaxTable || f.height > kMaxTable) {
        vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
            Shade<M, Inv>(s, ColTerm<M, Inv>(s, CellPos(x, s.cell)), RowTerm<M, Inv>(s, CellPos(y, s.cell)), p,
                          out);
        });
        return;
    }
    for (int32_t x = 0; x < f.cols; ++x) colTable[x] = ColTerm<M, Inv>(s, CellPos(x, s.cell));
    for (int32_t y = 0; y < f.height; ++y) rowTable[y] = RowTerm<M, Inv>(s, CellPos(y, s.cell));
    Offsets o;
    if (!MakeOffsets<M, Inv>(s, f, false, &o)) {
        vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
            Shade<M, Inv>(s, colTable[x], rowTable[y], p, out);
        });
        return;
    }
    if constexpr (M == kBubble) {
        o.spotScale /= s.cell;  // the distances are in pixels here
        for (int32_t x = 0; x < f.cols; ++x) colOffsetTerm[x] = colTable[x];
    } else {
        const double start = s.bright - 0.5;
        for (int32_t x = 0; x < f.cols; ++x) colOffsetTerm[x] = start - colTable[x] * o.halfRate;
    }
    for (int32_t y = 0; y < f.height; ++y) {
        const double rowTerm = rowTable[y];
        SquareOffsets<M, Inv>(o, colOffsetTerm, rowTerm, f.cols, offset);
        ShadeRow(f, y, offset, [&](int32_t x, vl::Pixel p, uint8_t* out) {
            Shade<M, Inv>(s, colTable[x], rowTerm, p, out);
        });
    }
}

// ---- Polar angles shared between pixels ----
//
// The angle's library call takes |y - cy| / |x - cx|, and equal quotients give equal
// angles. Pixels on either side of a Center column (or row) at a whole or half pixel
// have equal distances; with the Center on a quarter-pixel lattice, a pixel whose two
// distances are k times another pixel's has the same quotient too (the division rounds
// the same exact ratio). So each row works out its angles per distinct column distance,
// takes those of a lattice multiple from a row nearer the Center kept in a per-frame
// table, and calls the library for the rest.

constexpr int32_t kLatticeSize = 1 << 16;     // distances x 2^m indexed up to this
constexpr int32_t kAngleCapacity = 1 << 19;   // kept angles (4 MB)

// One axis about the Center: the distinct distances of its coordinates, ascending.
struct Axis {
    int32_t count;                        // distinct distances
    int shift;                            // m: the Center lies on a 2^-m lattice (m <= 2), or -1
    int32_t latticeTop;                   // latticeIndex covers [0, latticeTop)
    int32_t latticeMax;                   // the largest lattice distance indexed, or -1
    double dist[kTableSize];              // |coordinate - Center|, exact
    int32_t indexOf[kTableSize];          // coordinate -> distinct index
    uint8_t twice[kTableSize];            // the distance occurs on both sides
    int32_t lattice[kTableSize];          // dist x 2^m as a whole number, or -1
    int32_t latticeIndex[kLatticeSize];   // whole number -> distinct index, or -1
};

// n coordinates 0 ... n - 1 about c; n <= kMaxTable.
void BuildAxis(Axis& a, int32_t n, float c) {
    const double center = c;
    const int32_t split = static_cast<int32_t>(std::fmin(std::fmax(std::ceil(center), 0.0), n));  // first >= c
    int32_t lo = split - 1, hi = split, count = 0;
    while (lo >= 0 || hi < n) {
        const double dl = lo >= 0 ? center - lo : HUGE_VAL;
        const double dh = hi < n ? hi - center : HUGE_VAL;
        const int32_t i = count++;
        a.dist[i] = dl < dh ? dl : dh;
        a.twice[i] = dl == dh;
        if (dl <= dh) a.indexOf[lo--] = i;
        if (dh <= dl) a.indexOf[hi++] = i;
    }
    for (int32_t v = n; v < kTableSize; ++v) a.indexOf[v] = 0;  // the two-at-a-time loops' spare lanes
    a.count = count;
    a.shift = -1;
    for (int m = 0; m <= 2 && a.shift < 0; ++m)
        if (std::ldexp(center, m) == std::trunc(std::ldexp(center, m))) a.shift = m;
    a.latticeMax = -1;
    a.latticeTop = 0;
    if (a.shift < 0 || count == 0 || !(std::ldexp(a.dist[0], a.shift) < kLatticeSize)) {
        a.shift = -1;  // no distance within the index: nothing to share by multiples
        for (int32_t i = 0; i < count; ++i) a.lattice[i] = -1;
        return;
    }
    const double top = std::fmin(std::ldexp(a.dist[count - 1], a.shift) + 1.0, kLatticeSize);
    a.latticeTop = static_cast<int32_t>(top);
    for (int32_t v = 0; v < a.latticeTop; ++v) a.latticeIndex[v] = -1;
    for (int32_t i = 0; i < count; ++i) {
        const double l = std::ldexp(a.dist[i], a.shift);  // a whole number: both lie on the lattice
        if (l < a.latticeTop) {
            a.lattice[i] = static_cast<int32_t>(l);
            a.latticeIndex[a.lattice[i]] = i;
            a.latticeMax = a.lattice[i];
        } else {
            a.lattice[i] = -1;
        }
    }
}

struct PrimeList {
    int32_t p[64];
    int32_t count;
};
constexpr PrimeList MakePrimes() {
    PrimeList r{};
    for (int32_t v = 2; v < 256; ++v) {
        bool prime = true;
        for (int32_t d = 2; d * d <= v; ++d)
            if (v % d == 0) prime = false;
        if (prime) r.p[r.count++] = v;
    }
    return r;
}
constexpr PrimeList kPrimes = MakePrimes();  // enough to factor any lattice distance

// The angles (atan of the quotient, before the quadrant) of every row about the Center
// per distinct column distance. Rows nearest the Center are kept: those whose distance
// occurs on both sides (whole rows), and those that are a lattice parent of farther
// rows (the columns a multiple can reach).
struct AngleRows {
    const Axis* rows;
    const Axis* cols;
    bool multiples;                   // both axes on a lattice
    int32_t stored;                   // rows [0, stored) have their kept part in table
    int32_t start[kTableSize];
    int32_t width[kTableSize];
    uint8_t done[kTableSize];         // scratch per column: taken from a kept row
    double table[kAngleCapacity];
};

// Columns [j0, j1) of distinct row i into dst.
void RowAngles(AngleRows& t, int32_t i, int32_t j0, int32_t j1, double* dst) {
    const Axis& rows = *t.rows;
    const Axis& cols = *t.cols;
    const double rise = rows.dist[i];
    const int32_t p = rows.lattice[i];
    if (j0 >= j1) return;
    if (!t.multiples || p <= 0 || t.stored == 0) {
        for (int32_t j = j0; j < j1; ++j) dst[j] = std::atan(rise / cols.dist[j]);
        return;
    }
    std::memset(t.done + j0, 0, static_cast<size_t>(j1 - j0));
    auto reuse = [&](int32_t k) {
        const int32_t parent = rows.latticeIndex[p / k];
        if (parent < 0 || parent >= t.stored) return;
        const double* kept = t.table + t.start[parent];
        const int32_t w = t.width[parent];
        // children ascend with their parents: from the first at or past column j0
        int32_t first = 0;
        if (j0 > 0) {
            if (cols.lattice[j0] < 0) return;  // columns from j0 on lie past the lattice index
            first = (cols.lattice[j0] + k - 1) / k;
        }
        for (int32_t jp = 0; jp < w; ++jp) {
            const int32_t l = cols.lattice[jp];
            if (l < first) {
                if (l < 0) break;
                continue;
            }
            if (static_cast<int64_t>(l) * k >= cols.latticeTop) break;
            const int32_t j = cols.latticeIndex[l * k];
            if (j < 0) continue;
            if (j >= j1) break;
            dst[j] = kept[jp];
            t.done[j] = 1;
        }
    };
    int32_t rest = p;
    for (int32_t n = 0; n < kPrimes.count && kPrimes.p[n] * kPrimes.p[n] <= rest; ++n) {
        const int32_t k = kPrimes.p[n];
        if (rest % k) continue;
        reuse(k);
        do rest /= k; while (rest % k == 0);
    }
    if (rest > 1) reuse(rest);
    for (int32_t j = j0; j < j1; ++j)
        if (!t.done[j]) dst[j] = std::atan(rise / cols.dist[j]);
}

// Which rows to keep, then their kept parts, nearest the Center first.
void KeepRows(AngleRows& t, const Axis& rows, const Axis& cols) {
    t.rows = &rows;
    t.cols = &cols;
    t.multiples = rows.shift >= 0 && cols.shift >= 0;
    t.stored = 0;
    // A multiple k of a lattice distance: k >= 2 on whole-pixel lattices, else k odd.
    const int32_t kMin = rows.shift == 0 && cols.shift == 0 ? 2 : 3;
    int32_t parentWidth = 0;
    if (t.multiples)
        while (parentWidth < cols.count && cols.lattice[parentWidth] >= 0 &&
               static_cast<int64_t>(cols.lattice[parentWidth]) * kMin <= cols.latticeMax)
            ++parentWidth;
    int32_t used = 0;
    for (int32_t i = 0; i < rows.count; ++i) {
        int32_t w = 0;
        if (rows.twice[i])
            w = cols.count;
        else if (t.multiples && rows.lattice[i] >= 0 && static_cast<int64_t>(rows.lattice[i]) * kMin <= rows.latticeMax)
            w = parentWidth;
        if (used + w > kAngleCapacity) break;
        t.start[i] = used;
        t.width[i] = w;
        used += w;
        t.stored = i + 1;
    }
    const int32_t stored = t.stored;
    t.stored = 0;  // rows become parents as they are filled
    for (int32_t i = 0; i < stored; ++i) {
        RowAngles(t, i, 0, t.width[i], t.table + t.start[i]);
        t.stored = i + 1;
    }
}

// The polar routine's per-frame storage, one for every mode (about 6.3 MB).
struct WebStorage {
    Axis cols, rows;
    AngleRows kept;
    WebScratch scratch;
    double colSquare[kTableSize];      // (x - cx)^2
    double turnBase[2][kTableSize];    // the angle is base + sign x atan, above ([0])
    double turnSign[2][kTableSize];    // and below ([1]) the Center
    double fastTurn0[2][kTableSize];   // the same for the fast routine: t / S - 1/2
    double fastTurn1[2][kTableSize];
    double fastSquare[kTableSize];     // (x - cx)^2 / S^2
    double fastSquareDistinct[kTableSize];  // the same per distinct column distance
    double rowAngles[kTableSize];
    double offset[kTableSize];
};
WebStorage g_web;

// Polar cells. Per row: the angles (above), the offsets, then the shading. The angle
// about the Center is the one library call; every other step is a product or a square
// root.
template <int M, bool Inv>
void RenderWeb(const vl::Frame& f, const Setup& frameSetup) {
    const Setup s = frameSetup;  // a private copy: the pixel stores cannot alias it
    if (f.cols > kMaxTable) {
        vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
            float a, b;
            WebPos(s, x, y, &a, &b);
            Shade<M, Inv>(s, ColTerm<M, Inv>(s, a), RowTerm<M, Inv>(s, b), p, out);
        });
        return;
    }
    Axis& colAxis = g_web.cols;
    Axis& rowAxis = g_web.rows;
    AngleRows& kept = g_web.kept;
    WebScratch& scratch = g_web.scratch;
    double* colSquare = g_web.colSquare;
    double (&turnBase)[2][kTableSize] = g_web.turnBase;
    double (&turnSign)[2][kTableSize] = g_web.turnSign;
    double (&fastTurn0)[2][kTableSize] = g_web.fastTurn0;
    double (&fastTurn1)[2][kTableSize] = g_web.fastTurn1;
    double* fastSquare = g_web.fastSquare;
    double* fastSquareDistinct = g_web.fastSquareDistinct;
    double* rowAngles = g_web.rowAngles;
    double* offset = g_web.offset;
    Offsets o;
    const bool fast = MakeOffsets<M, Inv>(s, f, true, &o);
    const double invCell = 1.0 / s.cell, unitsPerCell = kUnitsPerRadian * invCell;
    BuildAxis(colAxis, f.cols, s.cx);
    const bool rowTables = f.height <= kMaxTable;
    if (rowTables) {
        BuildAxis(rowAxis, f.height, s.cy);
        KeepRows(kept, rowAxis, colAxis);
    }
    for (int32_t x = 0; x < f.cols; ++x) {
        const float fx = static_cast<float>(x);
        const double dx = static_cast<double>(fx) - s.cx;  // exact: both are floats
        colSquare[x] = dx * dx;
        turnBase[0][x] = fx < s.cx ? vl::kPi314 : vl::kTwoPi628;
        turnSign[0][x] = fx < s.cx ? 1.0 : -1.0;
        turnBase[1][x] = fx > s.cx ? 0.0 : vl::kPi314;
        turnSign[1][x] = fx > s.cx ? 1.0 : -1.0;
        for (int side = 0; side < 2; ++side) {
            fastTurn0[side][x] = turnBase[side][x] * unitsPerCell + 512.0 * invCell - 0.5;
            fastTurn1[side][x] = turnSign[side][x] * unitsPerCell;
        }
        fastSquare[x] = colSquare[x] * invCell * invCell;
    }
    for (int32_t j = 0; j < colAxis.count; ++j) {
        const double d = colAxis.dist[j];
        fastSquareDistinct[j] = d * d * invCell * invCell;  // as fastSquare: |d| and d square alike
    }
    const int32_t* colIndex = colAxis.indexOf;
    for (int32_t y = 0; y < f.height; ++y) {
        const float fy = static_cast<float>(y);
        const double dy = static_cast<double>(s.cy) - fy;  // exact: both are floats
        const double rowSquare = dy * dy;
        const int below = fy < s.cy ? 0 : 1;
        const double* angles = rowAngles;
        if (!rowTables) {
            const double rise = std::fabs(dy);
            for (int32_t j = 0; j < colAxis.count; ++j) rowAngles[j] = std::atan(rise / colAxis.dist[j]);
        } else {
            const int32_t i = rowAxis.indexOf[y];
            const int32_t w = i < kept.stored ? kept.width[i] : 0;
            if (w == colAxis.count) {
                angles = kept.table + kept.start[i];
            } else {
                if (w > 0) std::memcpy(rowAngles, kept.table + kept.start[i], sizeof(double) * static_cast<size_t>(w));
                RowAngles(kept, i, w, colAxis.count, rowAngles);
            }
        }
        if (fast && o.floatRoot)
            WebOffsetsFloatRoot<M, Inv>(o, fastTurn0[below], fastTurn1[below], angles, colIndex, fastSquareDistinct,
                                        colAxis.count, rowSquare * invCell * invCell, f.cols, scratch, offset);
        else if (fast)
            WebOffsets<M, Inv>(o, fastTurn0[below], fastTurn1[below], angles, colIndex, fastSquare,
                               rowSquare * invCell * invCell, f.cols, offset);
        else
            for (int32_t x = 0; x < f.cols; ++x) offset[x] = kSlow;
        const double* base = turnBase[below];
        const double* sign = turnSign[below];
        ShadeRow(f, y, offset, [&](int32_t x, vl::Pixel p, uint8_t* out) {
            const float a = WebTurnPos(s, base[x] + sign[x] * angles[colIndex[x]]);
            const float b = CellPos(std::sqrt(colSquare[x] + rowSquare), s.cell);
            Shade<M, Inv>(s, ColTerm<M, Inv>(s, a), RowTerm<M, Inv>(s, b), p, out);
        });
    }
}

void RenderPassThrough(const vl::Frame& f, const Setup& s) {
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) {
        Shade<kPassThrough, false>(s, 0, 0, p, out);
    });
}

template <int M>
void RenderMode(const vl::Frame& f, const Setup& s, bool web, bool invert) {
    if (web) {
        if (invert) return RenderWeb<M, true>(f, s);
        return RenderWeb<M, false>(f, s);
    }
    if (invert) return RenderSquare<M, true>(f, s);
    return RenderSquare<M, false>(f, s);
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, kParams);
}

struct EffectInstance {
    vl::Generator generator;
};

EffectInstance* NewEffectInstance() { return new (std::nothrow) EffectInstance; }
void DeleteEffectInstance(EffectInstance* instance) { delete instance; }
vl::Generator& GeneratorOf(EffectInstance& instance) { return instance.generator; }

void RenderInstance(EffectInstance&, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame frame = vl::MakeFrame(params, output);
    auto slider = [&](int index) { return static_cast<float>(params[index]->u.fs_d.value); };
    auto checked = [&](int index) { return static_cast<int16_t>(params[index]->u.bd.value) != 0; };
    const int16_t mode = static_cast<int16_t>(params[kEffect]->u.pd.value);
    const bool web = checked(kWeb), invert = checked(kInvert);

    Setup s;
    // 16.16 fixed layer coordinates; the fraction is kept.
    s.cx = static_cast<float>(params[kCenter]->u.td.x_value / 65536.0);
    s.cy = static_cast<float>(params[kCenter]->u.td.y_value / 65536.0);
    const int32_t width = output->width, height = output->height;
    s.cell = static_cast<float>(MapRange(slider(kGridSize), 0, 255, 0, static_cast<float>(width)));
    const int32_t hw = width / 2, hh = height / 2;
    s.halfDiagonal = static_cast<float>(
        std::sqrt(static_cast<double>(vl::WrapAdd(vl::WrapMul(hw, hw), vl::WrapMul(hh, hh)))));
    s.xShift = slider(kXShift);
    s.yShift = slider(kYShift);
    s.amount = slider(kAmount);
    const float brightness = slider(kBrightness);
    s.spot = static_cast<float>(MapRange(s.amount, 0, 255, 0, 1024));
    s.spotX = static_cast<float>(MapRange(s.xShift, 0, 255, 0, s.cell));
    s.spotY = static_cast<float>(MapRange(s.yShift, 0, 255, 0, s.cell));
    switch (mode) {
        case kBubble: s.bright = static_cast<float>(MapRange(brightness, -127, 128, 386, 128)); break;
        case kShine: s.bright = brightness; break;
        case kToaster: s.bright = static_cast<float>(MapRange(brightness, -127, 128, 255, 0)); break;
        default: s.bright = 0; break;
    }
    const float w = static_cast<float>(255.0 / s.amount);
    for (int v = 0; v < 256; ++v) {
        s.keep[v] = static_cast<double>(v) * (1.0 - static_cast<double>(w));
        s.dark[v] = ToInt(static_cast<float>(static_cast<double>(v) - s.bright));
    }

    switch (mode) {
        case kBubble: return RenderMode<kBubble>(frame, s, web, invert);
        case kShine: return RenderMode<kShine>(frame, s, web, invert);
        case kToaster: return RenderMode<kToaster>(frame, s, web, invert);
        default: return RenderPassThrough(frame, s);
    }
}
