// Whole-number offsets: the fast routines' shading of a pixel by one integer addition
// per channel, with a bound on how far their cheap arithmetic can be from the written
// order, two pixels at a time (SSE2: every build has it, the WebAssembly one through its
// SIMD).
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "frame.h"
#include "mix_simd.h"
#include "shading.h"
#include "vlmath.h"

namespace lattix {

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
// bound useless (not a number, infinite, huge).

constexpr double kSlow = -0x1p30;        // offset of a pixel the written order must shade
constexpr double kOffsetLimit = 0x1p27;  // terms and cell quotients stay below this
constexpr double kSlack = 1.0 + 0x1p-40;
// Radians to turn units: 180 / 3.14 degrees per radian, 1024 / 360 units per degree.
constexpr double kUnitsPerRadian = 180.0 / vl::kPi314 * kUnitsPerTurn / 360.0;
// How far the turn position t (512 to 1536 units) can move through the three float
// roundings of the written order (the angle in radians, in degrees, t itself): half a
// float step each, 1024 + 1024 + 1536 units x 2^-24; the double steps stay below 2^-30;
// and the fast routine's estimate of the arc tangent (vl::NearAtan: within 2^-50 of the
// true value, the library's taken to lie within 2^-45), with room to spare.
constexpr double kAngleError = 0x1p-36;  // radians
constexpr double kTurnError = 3584.0 * 0x1p-24 + 0x1p-30 + kAngleError * kUnitsPerRadian;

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

// Cells smaller than this (pixels), Grid size 0 among them, take the written order.
constexpr double kSmallestCell = 0x1p-8;
// A rounding to float moves a value by at most 2^-24 of it: bounded here by twice that.
constexpr double kFloatRounding = 0x1p-23;
// Bubble's scaled distances beyond this take the written order.
constexpr double kSpotMagnitudeLimit = 0x1p26;

// The frame's constants and error bounds; false when the frame takes the written order.
template <int M, bool Inv>
bool MakeOffsets(const Shading& sh, const vl::Frame& f, bool web, Offsets* o) {
    const Setup& s = sh.s;
    const double S = s.cell, E = s.bright;
    if (!(S >= kSmallestCell) || !std::isfinite(E)) return false;  // also not a number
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
        errA = kTurnError * kSlack + S * kFloatRounding;
        errB = S * marginB + S * kFloatRounding;
    }
    double margin;
    if constexpr (M == kBubble) {
        const double scale = static_cast<double>(s.spot) / s.halfDiagonal;
        if (!std::isfinite(s.spotX) || !std::isfinite(s.spotY) || !std::isfinite(scale)) return false;
        // |a - mx| and |b - my| stay below S, so the distance below 1.5 S.
        const double magnitude = 400.0 + (1.5 * S + 1.0) * std::fabs(scale) * kSlack;
        if (!(magnitude < kSpotMagnitudeLimit)) return false;
        // The products for the divisions by S and D, the float roundings of s (and of
        // the inverted s), and the cell positions' error through the distance ...
        double spotMargin =
            0x1p-46 * magnitude + (errA + errB) * std::fabs(scale) * kSlack + 2 * kFloatRounding * magnitude;
        // the distance (below 1.5 cells) as a float root
        if (o->floatRoot) spotMargin += (kFloatRootError * 1.5 + 0x1p-60) * S * std::fabs(scale) * kSlack;
        // ... plus V + s - E rounded to a float.
        margin = spotMargin + 2 * kFloatRounding * (magnitude + 255.0 + std::fabs(E));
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
            if (vl::Clamp255(sh.dark[v]) != vl::Clamp255(v + k)) o->darkK = kSlow;
    } else {
        const double A = s.amount, rate = 255.0 / A;
        const double w = static_cast<float>(rate);  // the w of the written order
        const double xs = s.xShift, ys = s.yShift;
        // Every intermediate of the written order stays below this.
        const double magnitude = (255.0 + std::fabs(xs) + std::fabs(ys)) * std::fabs(rate) * kSlack +
                                 255.0 * std::fabs(1.0 - w) + std::fabs(E) + 256.0;
        if (!(magnitude < kOffsetLimit)) return false;  // also Amount 0 and anything not a number
        const double halfRate = HalfRate(s);
        // V x (255 / Amount - w) at V = 255, the double roundings, and (polar cells) the
        // error of m1 and m2 from a and b plus their float roundings.
        const double drift = 255.0 * (std::fabs(rate - w) + 0x1p-52 * std::fabs(rate));
        double errM = 0;
        if (web)
            errM = errA * std::fabs(xs / S) * kSlack + 2 * kFloatRounding * std::fabs(xs) +
                   errB * std::fabs(ys / S) * kSlack + 2 * kFloatRounding * std::fabs(ys);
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
}

// Channel result clamp(V + k), mixed with the input by its alpha.
inline uint8_t ShiftMix(int v, int32_t k, uint32_t alpha) {
    return vl::MixByte(static_cast<uint32_t>(vl::Clamp255(v + k)), alpha, static_cast<uint32_t>(v));
}

inline void ShiftPixel(vl::Pixel p, int32_t k, uint8_t* out) {
    const uint32_t alpha = static_cast<uint32_t>(p.a);
    vl::StorePixel(out, p.a, ShiftMix(p.r, k, alpha), ShiftMix(p.g, k, alpha), ShiftMix(p.b, k, alpha));
}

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
constexpr double kRoundingBias = 0x1.8p52;
inline Lanes Nearest(Lanes w, double far, Lanes* near) {
    const Lanes n = Sub(Add(w, Splat(kRoundingBias)), Splat(kRoundingBias));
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

// x / 255 in each 16-bit lane, exact for 0 <= x <= 65535: the high half of x x 0x8081,
// shifted by 7 (0x8081 / 2^23 lies just above 1 / 255).
constexpr uint16_t kReciprocal255 = 0x8081;
inline __m128i Div255(__m128i x) {
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<int16_t>(kReciprocal255))), 7);
}

// ShiftMix for two pixels widened to 16-bit lanes (a r g b a r g b) with their offsets
// (k0 k0 k0 k0 k1 k1 k1 k1); the alpha lanes are replaced afterwards. The same results
// as vl::MixFour on the shifted bytes, with the division as one high product: MixFour's
// four steps per division cost Shine and Toaster about 6% of a frame.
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

}  // namespace lattix
