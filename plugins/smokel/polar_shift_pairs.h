// The polar shifts by direction, on whole frames inside the tables (the driver is
// RenderPolarShiftByDirection in polar_shifts.cpp): per row pair |dy| = b the
// arctangents of b / a for every |dx| = a, shared by the four quadrants; per quadrant
// the turned angles, their cosines and sines, then the row's taps and mix. This file:
// the SSE2 forms, two pixels at a time; polar_shift_quads.h: the AVX2 ones.
//
// The cosines and sines are estimates within 2^-50 (vl::NearCosSin). A tap offset is
// the truncation of cosine (or sine) times radius: wherever every value within the
// margin of the estimate's product truncates alike, the library's does too; a direction
// with a product closer to a whole number than that takes the library's values.
//
// Quadrants as the angle helper splits them: 0 below the middle to the right
// (t = A), 1 below to the left and the column of the middle (3.14 - A), 2 above to
// the left (A + 3.14), 3 above to the right and the column of the middle (6.28 - A),
// with A = atan(|dy| / |dx|); the middle row counts as below.
#pragma once

#include <emmintrin.h>

#include <algorithm>

#include "avx2.h"
#include "fast.h"
#include "near_trig.h"

namespace smokel {

// Tap offsets and the row length travel as 16-bit lanes; the Intensity turns an angle
// by at most kMaxTurn degrees on this path, so the radii (distance +- I) stay below
// kMaxRadius + kMaxTurn < 2^15.
constexpr int32_t kMaxLane = 32767;
constexpr float kMaxTurn = 4096.0f;
constexpr int64_t kMaxRadius = kMaxLane - static_cast<int64_t>(kMaxTurn) - 1;

// Unsigned 16-bit reciprocals: (x * kThirdMul) >> 17 = x / 3 and (x * kFifthMul) >> 18 =
// x / 5 for every sum of 3 or 5 bytes; (x * kBy255Mul) >> 23 = x / 255 below 65536.
constexpr uint16_t kThirdMul = 0xAAAB, kFifthMul = 0xCCCD, kBy255Mul = 0x8081;

template <int M>
constexpr int DirStride() { return M == kZoomShift ? 2 : 4; }

// The per-frame values of the tap indices, four lanes each.
struct TapFrame {
    __m128i middle;     // cx + cy * inW
    __m128i rowPixels;  // (1, inW) as 16-bit pairs
    __m128i endLess1;   // inW * H - 1
    __m128i last;       // (H - 1) * inW
};

// Clamped linear indices of four taps from their (x, y) offsets (px - cx, py - cy) in
// two vectors of two pairs each. On the direction path every offset and inW lie
// within 16 bits, so x + y * inW is one multiply-add and cannot overflow.
[[gnu::always_inline]] inline __m128i TapIndices(const TapFrame& c, __m128i xy01, __m128i xy23) {
    __m128i i = _mm_add_epi32(_mm_madd_epi16(_mm_packs_epi32(xy01, xy23), c.rowPixels), c.middle);
    i = _mm_and_si128(i, _mm_cmpgt_epi32(i, _mm_setzero_si128()));
    const __m128i past = _mm_cmpgt_epi32(i, c.endLess1);
    return _mm_or_si128(_mm_andnot_si128(past, i), _mm_and_si128(past, c.last));
}

// A tap's offsets: cosine and sine times the radius (given twice), each truncated.
[[gnu::always_inline]] inline __m128i TapOffsets(const double* cs, const double* radius) {
    return _mm_cvttpd_epi32(_mm_mul_pd(_mm_loadu_pd(cs), _mm_loadu_pd(radius)));
}

// The N tap indices of two pixels p and q (directions and radius pairs), p's first.
template <int M>
[[gnu::always_inline]] inline void PairTaps(const TapFrame& c, const PolarShiftScratch& t, const double* dp,
                                            const double* dq, int32_t ap, int32_t aq, int32_t* idx) {
    const double* r0 = t.radii[0];
    const double* r1 = t.radii[1];
    if constexpr (M == kRadialShift) {
        const __m128i p = _mm_unpacklo_epi64(TapOffsets(dp, r0 + 2 * ap), TapOffsets(dp + 2, r0 + 2 * ap));
        const __m128i q = _mm_unpacklo_epi64(TapOffsets(dq, r0 + 2 * aq), TapOffsets(dq + 2, r0 + 2 * aq));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(idx), TapIndices(c, p, q));
    } else if constexpr (M == kZoomShift) {
        const __m128i p = _mm_unpacklo_epi64(TapOffsets(dp, r0 + 2 * ap), TapOffsets(dp, r1 + 2 * ap));
        const __m128i q = _mm_unpacklo_epi64(TapOffsets(dq, r0 + 2 * aq), TapOffsets(dq, r1 + 2 * aq));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(idx), TapIndices(c, p, q));
    } else {
        // (ap, rp), (am, rm), (ap, rm), (am, rp)
        const double *rpp = r0 + 2 * ap, *rmp = r1 + 2 * ap, *rpq = r0 + 2 * aq, *rmq = r1 + 2 * aq;
        const __m128i p01 = _mm_unpacklo_epi64(TapOffsets(dp, rpp), TapOffsets(dp + 2, rmp));
        const __m128i p23 = _mm_unpacklo_epi64(TapOffsets(dp, rmp), TapOffsets(dp + 2, rpp));
        const __m128i q01 = _mm_unpacklo_epi64(TapOffsets(dq, rpq), TapOffsets(dq + 2, rmq));
        const __m128i q23 = _mm_unpacklo_epi64(TapOffsets(dq, rmq), TapOffsets(dq + 2, rpq));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(idx), TapIndices(c, p01, p23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + 4), TapIndices(c, q01, q23));
    }
}

// Two pixels (lanes 0 and 1 of self) averaged with their N taps each (N indices per
// pixel in idx, the first pixel's first) and mixed back by their alphas; the result
// in the low 8 bytes.
template <int N>
[[gnu::always_inline]] inline __m128i PairMix(const uint8_t* in, __m128i self, const int32_t* idx) {
    const __m128i zero = _mm_setzero_si128();
    auto Load = [&](int32_t clamped) {
        uint32_t v;
        std::memcpy(&v, in + static_cast<int64_t>(clamped) * 4, 4);
        return _mm_cvtsi32_si128(static_cast<int>(v));
    };
    auto Both = [&](int t) { return _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load(idx[t]), Load(idx[N + t])), zero); };
    const __m128i px = _mm_unpacklo_epi8(self, zero);
    __m128i value;
    if constexpr (N == 2) {
        const __m128i sum = _mm_add_epi16(px, _mm_add_epi16(Both(0), Both(1)));
        value = _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(kThirdMul))), 1);
    } else {
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(px, _mm_add_epi16(Both(0), Both(1))),
                                          _mm_add_epi16(Both(2), Both(3)));
        value = _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(kFifthMul))), 2);
    }
    const __m128i alphaLanes = _mm_setr_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    // Opaque pixels take the values as they are (value * 255 / 255 + 0), alpha 255.
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(self, _mm_set1_epi8(-1))) & 0x11) == 0x11)
        return _mm_packus_epi16(_mm_or_si128(value, alphaLanes), zero);
    // value * A / 255 + (255 - A) * C0 / 255, each quotient truncated (x / 255 as
    // x * kBy255Mul >> 23, exact for x < 65536); the alpha lanes become A: 255 * A / 255.
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0), 0);
    value = _mm_or_si128(_mm_andnot_si128(alphaLanes, value), alphaLanes);
    const __m128i colour = _mm_andnot_si128(alphaLanes, px);
    const __m128i by255 = _mm_set1_epi16(static_cast<short>(kBy255Mul));
    const __m128i mixed = _mm_add_epi16(
        _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(value, alpha), by255), 7),
        _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(255), alpha), colour), by255), 7));
    return _mm_packus_epi16(mixed, zero);
}


// Whether the direction path can render the frame: Whole() frames inside the tables
// with the middle on a visited column, an Intensity that keeps every turned angle and
// radius finite, and tap offsets and rows short enough for 16-bit lanes.
inline bool DirectionPathFits(const vl::Frame& f, const Pass& s, bool tablesFit) {
    const float I = s.intensity;
    if (!(f.cols >= 1 && f.height >= 1 && tablesFit && s.cx <= f.cols - 1 && s.in.Whole() &&
          I >= -kMaxTurn && I <= kMaxTurn && s.in.w <= kMaxLane))
        return false;
    const int64_t a = std::max<int64_t>(s.cx, f.cols - 1 - s.cx), b = std::max<int64_t>(s.cy, f.height - 1 - s.cy);
    return a * a + b * b <= kMaxRadius * kMaxRadius;
}

// Whether a tap offset, the truncation of v * r, is the same from the estimate v as
// from the library's value: the product lies farther than the margin (scaled by the
// radius, as the error is) from every whole number but 0.
inline bool TruncationSure(double v, double r, double margin) {
    const double p = v * r;
    const double nearest = vl::near_trig::NearestWhole(p);
    return nearest == 0.0 || std::fabs(p - nearest) > (std::fabs(r) + 1.0) * margin;
}

// The cosines and sines of a = aLo .. aHi of one quadrant's row from its turned angles,
// each direction checked against the radii it multiplies.
template <int M>
void NearDirections(PolarShiftScratch& t, int32_t aLo, int32_t aHi) {
    constexpr int S = DirStride<M>();
    const double margin = vl::g_nearMargin;
    for (int32_t a = aLo; a <= aHi; ++a) {
        const double r0 = t.radii[0][2 * a], r1 = t.radii[1][2 * a];
        auto Set = [&](double turn, double* cs) {
            vl::NearCosSin(turn, &cs[0], &cs[1]);
            bool sure = TruncationSure(cs[0], r0, margin) && TruncationSure(cs[1], r0, margin);
            if constexpr (M != kRadialShift)
                sure = sure && TruncationSure(cs[0], r1, margin) && TruncationSure(cs[1], r1, margin);
            if (!sure) {
                cs[0] = std::cos(turn);
                cs[1] = std::sin(turn);
            }
        };
        double* d = t.dirs + static_cast<int64_t>(a) * S;
        Set(t.turns[0][a], d);
        if constexpr (S == 4) Set(t.turns[1][a], d + 2);
    }
}

// One quadrant's row, x = x0 + Step * (a - aLo) for aLo <= a <= aHi: first the taps
// of every pixel pair (their lines and the directions a little ahead fetched while
// the rest are computed), then the gathers and the mix, two pixels at a time.
template <int M, int Step>
void ShiftQuadrantRow(const vl::Frame& f, const TapFrame& c, PolarShiftScratch& t, int32_t y, int32_t x0,
                      int32_t aLo, int32_t aHi) {
    constexpr int S = DirStride<M>();
    constexpr int N = M == kLsdShift ? 4 : 2;
    const uint8_t* const in = f.in;
    const int32_t count = aHi - aLo + 1, pairs = count / 2;
    auto Dir = [&](int32_t a) { return t.dirs + static_cast<int64_t>(a) * S; };
    // Pair j holds a = aLo + 2j and aLo + 2j + 1, in memory order: to the left the
    // second one comes first.
    for (int32_t j = 0; j < pairs; ++j) {
        const int32_t a = aLo + 2 * j;
        const int32_t p = Step > 0 ? a : a + 1, q = Step > 0 ? a + 1 : a;
        int32_t* idx = t.taps + 2 * N * j;
        PairTaps<M>(c, t, Dir(p), Dir(q), p, q, idx);
        // The second pixel's taps lie a column beside the first one's, nearly always in
        // the same lines.
        for (int k = 0; k < N; ++k) __builtin_prefetch(in + static_cast<int64_t>(idx[k]) * 4);
        __builtin_prefetch(Dir(std::min(a + 24, aHi)));
    }
    if (count & 1) PairTaps<M>(c, t, Dir(aHi), Dir(aHi), aHi, aHi, t.taps + 2 * N * pairs);
    uint8_t* const outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    const bool inside = rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes;
    auto Self = [&](int32_t x) {
        if (inside) {
            uint32_t v;
            std::memcpy(&v, in + rowStart + 4 * static_cast<int64_t>(x), 4);
            return _mm_cvtsi32_si128(static_cast<int>(v));
        }
        const vl::Pixel px = vl::ReadInput(f, x, y);
        return _mm_cvtsi32_si128(px.a | px.r << 8 | px.g << 16 | px.b << 24);
    };
    for (int32_t j = 0; j < pairs; ++j) {
        const int32_t x = Step > 0 ? x0 + 2 * j : x0 - 2 * j - 1;  // the first pixel in memory
        __m128i self;
        if (inside)
            self = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + rowStart + 4 * static_cast<int64_t>(x)));
        else
            self = _mm_unpacklo_epi32(Self(x), Self(x + 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(outRow + 4 * static_cast<int64_t>(x)),
                         PairMix<N>(in, self, t.taps + 2 * N * j));
    }
    if (count & 1) {
        const int32_t x = x0 + Step * (count - 1);
        const __m128i one = Self(x);
        const int32_t v = _mm_cvtsi128_si32(PairMix<N>(in, _mm_unpacklo_epi32(one, one), t.taps + 2 * N * pairs));
        std::memcpy(outRow + 4 * static_cast<int64_t>(x), &v, 4);
    }
}

}  // namespace smokel
