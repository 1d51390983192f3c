// Estimates of the cosine, sine and arctangent for callers that check what the value
// decides: each estimate lies within 2^-50 of the true value, so where every value that
// close (the library's own result among them) gives the same truncation or the same
// rounding to float, the estimate serves; elsewhere the caller asks the library.
//
// sin and cos: x = k pi/2 + r, pi/2 in parts (Cody and Waite; the first two have 33
// bits, so k times them is exact for |k| < 2^20, and x - k P1 is exact), |r| <= pi/4
// (plus an ulp), then the Taylor series to r^15 and r^16 (remainders below 5e-17). With
// the reduction's 1e-16 and a few roundings the error stays below 2^-50 for
// |x| <= kNearTrigReach; beyond it, or not finite, the library is called.
// atan(d / a) (d, a >= 0): v = d / a, or a / d and then pi/2 - atan v; c the nearest
// sixteenth (from a float quotient), atan v = atan c + atan u, u = (d - c a) / (a + c d)
// (or with d and a swapped: one division), |u| <= 1/32 and a little, series to u^11
// (remainder below 2^-60 relative), atan c from a table rounded correctly. Error below
// 2^-50, and 2^-48 relative.
//
// The library's own results are taken to lie within 2^-45 of the true ones (a few ulps;
// an x87 reduction at these angles stays far closer). g_nearMargin = 2^-40, relative to
// the value decided on, covers that, the estimate's error and the roundings after it with
// room to spare; a wider margin only sends more values to the library (tests widen it to
// send all of them).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "avx2.h"
#include "vlmath.h"

namespace vl {

inline double g_nearMargin = 0x1p-40;
constexpr double kNearTrigReach = 4096.0;  // radians

// The rows an arctangent serves, above the angle centre or at and below it: which of
// the angle helper's quadrants its float must be sure in.
enum AngleSides { kAbove = 1, kBelow = 2, kBothSides = 3 };

namespace near_trig {

constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi / 2 = kPio2Part1 + kPio2Part2 + 1.19 x 2^-69: the part left out moves r by at most
// 2608 x 1.2 x 2^-69 < 2^-57 within reach.
constexpr double kPio2Part1 = 0x1.921fb54400000p+0, kPio2Part2 = 0x1.0b4611a600000p-34;
constexpr double kRoundShifter = 0x1.8p52;  // adding it rounds to a whole number (|v| < 2^51)
constexpr double kHalfPi = 0x1.921fb54442d18p+0;
// Series coefficients: (-1)^n / (2n + 1)! for the sine from r^3 on, (-1)^n / (2n)! for
// the cosine from r^4 on, (-1)^n / (2n + 1) for the arctangent from u^3 on.
constexpr double kSin[7] = {-1.0 / 6, 1.0 / 120, -1.0 / 5040, 1.0 / 362880, -1.0 / 39916800,
                            1.0 / 6227020800.0, -1.0 / 1307674368000.0};
constexpr double kCos[7] = {1.0 / 24, -1.0 / 720, 1.0 / 40320, -1.0 / 3628800, 1.0 / 479001600,
                            -1.0 / 87178291200.0, 1.0 / 20922789888000.0};
constexpr double kAtan[5] = {-1.0 / 3, 1.0 / 5, -1.0 / 7, 1.0 / 9, -1.0 / 11};
// atan(j / 16), j = 0 .. 16, correctly rounded.
alignas(64) constexpr double kAtanSixteenths[17] = {
    0.0,
    0x1.ff55bb72cfdeap-5, 0x1.fd5ba9aac2f6ep-4, 0x1.7b97b4bce5b02p-3, 0x1.f5b75f92c80ddp-3,
    0x1.362773707ebccp-2, 0x1.6f61941e4def1p-2, 0x1.a64eec3cc23fdp-2, 0x1.dac670561bb4fp-2,
    0x1.0657e94db30d0p-1, 0x1.1e00babdefeb4p-1, 0x1.345f01cce37bbp-1, 0x1.4978fa3269ee1p-1,
    0x1.5d58987169b18p-1, 0x1.700a7c5784634p-1, 0x1.819d0b7158a4dp-1, 0x1.921fb54442d18p-1,
};

// A double's rounding to float is decided by its low 29 bits: it is sure while they lie
// more than `ulps` of its own last places from the midpoint 2^28 between two floats.
// A margin m relative to the value is at least m x 2^52 of them.
inline int64_t MarginUlps(double margin) {
    // fmin(ulps, 2^29) without its call (slow in the Windows C runtime); NaN gives 2^29 too.
    const double ulps = margin * 0x1p52;
    return static_cast<int64_t>(ulps < 0x1p29 ? ulps : 0x1p29);
}

inline bool RoundingSure(double t, int64_t ulps) {
    uint64_t bits;
    std::memcpy(&bits, &t, sizeof bits);
    const int64_t fromMidpoint = static_cast<int64_t>(bits & 0x1FFFFFFF) - (int64_t{1} << 28);
    return fromMidpoint > ulps || fromMidpoint < -ulps;
}

// The quadrants the angle helper places an arctangent a in (radians): above the centre
// 3.14 + a and 6.28 - a, at or below it a and 3.14 - a (all at least 0, below 8).
inline bool PlacementsSure(double a, int64_t ulps, int sides) {
    return a == a && (!(sides & kAbove) || (RoundingSure(kPi314 + a, ulps) && RoundingSure(kTwoPi628 - a, ulps))) &&
           (!(sides & kBelow) || (RoundingSure(a, ulps) && RoundingSure(kPi314 - a, ulps)));
}

// coeff[0] + z coeff[1] + ... + z^6 coeff[6], in Estrin's order (a short chain).
inline double Poly7(const double* coeff, double z) {
    const double z2 = z * z, z4 = z2 * z2;
    const double low = (coeff[0] + z * coeff[1]) + z2 * (coeff[2] + z * coeff[3]);
    const double high = (coeff[4] + z * coeff[5]) + z2 * coeff[6];
    return low + z4 * high;
}

// The nearest whole number to v, ties to even and the sign kept (-0.3 gives -0) as
// nearbyint gives it in the default rounding, for |v| < 2^51: the sum with 1.5 x 2^52
// keeps no fraction bits. Not a call: the Windows C runtime's nearbyint costs some 60 ns,
// twenty times glibc's.
inline double NearestWhole(double v) { return std::copysign((v + kRoundShifter) - kRoundShifter, v); }

}  // namespace near_trig

// cos x and sin x within 2^-50, for finite |x| <= kNearTrigReach.
inline void NearCosSin(double x, double* c, double* s) {
    using namespace near_trig;
    const double k = NearestWhole(x * kTwoOverPi);  // |x| <= kNearTrigReach: well inside 2^51
    const double r = (x - k * kPio2Part1) - k * kPio2Part2;
    const double r2 = r * r;
    const double sinR = r + r * (r2 * Poly7(kSin, r2));
    const double cosR = (1.0 - 0.5 * r2) + r2 * r2 * Poly7(kCos, r2);
    const unsigned quadrant = static_cast<unsigned>(static_cast<int32_t>(k)) & 3;
    const double sw = quadrant & 1 ? cosR : sinR, cw = quadrant & 1 ? sinR : cosR;
    *s = quadrant & 2 ? -sw : sw;
    *c = (quadrant + 1) & 2 ? -cw : cw;
}

// atan(down / across) within 2^-50 for down and across 0 or within 2^-100 .. 2^100
// (so that their floats keep the quotient to 2^-23; 0 / 0: not a number).
inline double NearAtan(double down, double across) {
    using namespace near_trig;
    const bool inverted = down > across;
    const float low = static_cast<float>(inverted ? across : down), high = static_cast<float>(inverted ? down : across);
    // The nearest sixteenth's numerator, 0 to 16, as fmax(fmin(nearbyint(q), 16), 0) gives it
    // (0 / 0 gives 16; -0 stays -0), without the calls. The quotient is at most 16.
    const double nearest = NearestWhole(static_cast<double>(16.0f * low / high));
    const double j = nearest < 16.0 ? (nearest < 0.0 ? 0.0 : nearest) : 16.0;
    const double c = j * 0.0625;
    const double u = inverted ? (across - c * down) / (down + c * across) : (down - c * across) / (across + c * down);
    const double u2 = u * u;
    double p = kAtan[4];
    for (int i = 3; i >= 0; --i) p = kAtan[i] + u2 * p;
    const double series = u + u * (u2 * p);
    const double a = kAtanSixteenths[static_cast<int>(j)] + series;
    return inverted ? kHalfPi - a : a;
}

#if defined(VL_HAS_AVX2)
VL_AVX2 inline __m256d Poly7x4(const double* coeff, __m256d z) {
    const __m256d z2 = _mm256_mul_pd(z, z), z4 = _mm256_mul_pd(z2, z2);
    const __m256d low = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(coeff[0]), _mm256_mul_pd(z, _mm256_set1_pd(coeff[1]))),
                                      _mm256_mul_pd(z2, _mm256_add_pd(_mm256_set1_pd(coeff[2]), _mm256_mul_pd(z, _mm256_set1_pd(coeff[3])))));
    const __m256d high = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(coeff[4]), _mm256_mul_pd(z, _mm256_set1_pd(coeff[5]))), _mm256_mul_pd(z2, _mm256_set1_pd(coeff[6])));
    return _mm256_add_pd(low, _mm256_mul_pd(z4, high));
}

VL_AVX2 inline void NearCosSin4(__m256d x, __m256d* c, __m256d* s) {
    using namespace near_trig;
    // k rounded to a whole number by adding 1.5 x 2^52: its low bits then hold k mod 4.
    const __m256d shifter = _mm256_set1_pd(kRoundShifter);
    const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(kTwoOverPi)), shifter);
    const __m256d k = _mm256_sub_pd(shifted, shifter);
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(k, _mm256_set1_pd(kPio2Part1))),
                                    _mm256_mul_pd(k, _mm256_set1_pd(kPio2Part2)));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d sinR = _mm256_add_pd(r, _mm256_mul_pd(r, _mm256_mul_pd(r2, Poly7x4(kSin, r2))));
    const __m256d cosR = _mm256_add_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_set1_pd(0.5), r2)),
                                       _mm256_mul_pd(_mm256_mul_pd(r2, r2), Poly7x4(kCos, r2)));
    // Quadrant bit 0 swaps sine and cosine, bit 1 negates the sine, bit 1 xor bit 0 the
    // cosine: moved to the sign bit (which blendv reads).
    const __m256i bits = _mm256_castpd_si256(shifted);
    const __m256d bit0 = _mm256_castsi256_pd(_mm256_slli_epi64(bits, 63)), bit1 = _mm256_castsi256_pd(_mm256_slli_epi64(bits, 62));
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d sw = _mm256_blendv_pd(sinR, cosR, bit0), cw = _mm256_blendv_pd(cosR, sinR, bit0);
    *s = _mm256_xor_pd(sw, _mm256_and_pd(bit1, signBit));
    *c = _mm256_xor_pd(cw, _mm256_and_pd(_mm256_xor_pd(bit0, bit1), signBit));
}

// NearAtan of four pairs; 0 / 0 gives not a number.
VL_AVX2 inline __m256d NearAtan4(__m256d down, __m256d across) {
    using namespace near_trig;
    const __m256d inverted = _mm256_cmp_pd(down, across, _CMP_GT_OQ);
    // The nearest sixteenth to v = down / across or across / down, found in floats; its
    // index held within the table (0 / 0: 0).
    const __m128 downF = _mm256_cvtpd_ps(down), acrossF = _mm256_cvtpd_ps(across);
    const __m128 ratio = _mm_div_ps(_mm_mul_ps(_mm_set1_ps(16.0f), _mm_min_ps(downF, acrossF)), _mm_max_ps(downF, acrossF));
    const __m256d j = _mm256_min_pd(_mm256_max_pd(_mm256_round_pd(_mm256_cvtps_pd(ratio), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC),
                                                  _mm256_setzero_pd()),
                                    _mm256_set1_pd(16.0));
    const __m256d c = _mm256_mul_pd(j, _mm256_set1_pd(0.0625));
    const __m256d high = _mm256_blendv_pd(across, down, inverted), low = _mm256_blendv_pd(down, across, inverted);
    const __m256d u = _mm256_div_pd(_mm256_sub_pd(low, _mm256_mul_pd(c, high)), _mm256_add_pd(high, _mm256_mul_pd(c, low)));
    const __m256d u2 = _mm256_mul_pd(u, u);
    __m256d p = _mm256_set1_pd(kAtan[4]);
    for (int i = 3; i >= 0; --i) p = _mm256_add_pd(_mm256_set1_pd(kAtan[i]), _mm256_mul_pd(u2, p));
    const __m256d series = _mm256_add_pd(u, _mm256_mul_pd(u, _mm256_mul_pd(u2, p)));
    const __m256d a = _mm256_add_pd(_mm256_mask_i32gather_pd(_mm256_setzero_pd(), kAtanSixteenths, _mm256_cvtpd_epi32(j),
                                                                 _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8), series);
    return _mm256_blendv_pd(a, _mm256_sub_pd(_mm256_set1_pd(kHalfPi), a), inverted);
}

// RoundingSure for four doubles: all ones in the lanes that are.
VL_AVX2 inline __m256i RoundingSure4(__m256d t, __m256i ulps, __m256i minusUlps) {
    const __m256i fromMidpoint = _mm256_sub_epi64(_mm256_and_si256(_mm256_castpd_si256(t), _mm256_set1_epi64x(0x1FFFFFFF)),
                                                  _mm256_set1_epi64x(int64_t{1} << 28));
    return _mm256_or_si256(_mm256_cmpgt_epi64(fromMidpoint, ulps), _mm256_cmpgt_epi64(minusUlps, fromMidpoint));
}

// PlacementsSure for four arctangents: a mask of the lanes that are.
template <int kSides>
VL_AVX2 inline int PlacementsSure4(__m256d a, int64_t ulps) {
    const __m256i up = _mm256_set1_epi64x(ulps), down = _mm256_set1_epi64x(-ulps);
    const __m256d p314 = _mm256_set1_pd(kPi314), p628 = _mm256_set1_pd(kTwoPi628);
    __m256i sure = _mm256_castpd_si256(_mm256_cmp_pd(a, a, _CMP_ORD_Q));
    if constexpr ((kSides & kAbove) != 0)
        sure = _mm256_and_si256(sure, _mm256_and_si256(RoundingSure4(_mm256_add_pd(p314, a), up, down),
                                                       RoundingSure4(_mm256_sub_pd(p628, a), up, down)));
    if constexpr ((kSides & kBelow) != 0)
        sure = _mm256_and_si256(sure, _mm256_and_si256(RoundingSure4(a, up, down), RoundingSure4(_mm256_sub_pd(p314, a), up, down)));
    return _mm256_movemask_pd(_mm256_castsi256_pd(sure));
}
#endif

#if defined(VL_HAS_AVX2)
// PointAngleAtans and NearCosSins four at a time from 0; return the first index left.
template <int kSides>
VL_AVX2 inline int32_t PointAngleAtansQuads(double down, const double* across, double* atans, int32_t n, int64_t ulps) {
    // The estimates, then their checks: two short loops keep more of them in flight.
    const int32_t end = n & ~3;
    const __m256d downs = _mm256_set1_pd(down);
    for (int32_t i = 0; i < end; i += 4) _mm256_storeu_pd(atans + i, NearAtan4(downs, _mm256_loadu_pd(across + i)));
    for (int32_t i = 0; i < end; i += 4) {
        const int sure = PlacementsSure4<kSides>(_mm256_loadu_pd(atans + i), ulps);
        if (sure != 15)
            for (int lane = 0; lane < 4; ++lane)
                if (!(sure >> lane & 1)) atans[i + lane] = std::atan(down / across[i + lane]);
    }
    return end;
}

VL_AVX2 inline int32_t NearCosSinsQuads(const float* x, double* c, double* s, int32_t n) {
    const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(INT32_MAX));
    const __m128 reach = _mm_set1_ps(static_cast<float>(kNearTrigReach));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 xf = _mm_loadu_ps(x + i);
        __m256d cv, sv;
        NearCosSin4(_mm256_cvtps_pd(xf), &cv, &sv);
        _mm256_storeu_pd(c + i, cv);
        _mm256_storeu_pd(s + i, sv);
        const int within = _mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(xf, noSign), reach));  // false for not a number
        if (within != 15)
            for (int lane = 0; lane < 4; ++lane)
                if (!(within >> lane & 1)) {
                    c[i + lane] = std::cos(static_cast<double>(x[i + lane]));
                    s[i + lane] = std::sin(static_cast<double>(x[i + lane]));
                }
    }
    return i;
}
#endif

// The angle helper's arctangents atan(down / across[k]) of n distances (as NearAtan
// takes them), each
// either the library's or an estimate that rounds to the same float in every quadrant
// of the given sides the helper places it in.
inline void PointAngleAtans(double down, const double* across, double* atans, int32_t n, AngleSides sides = kBothSides) {
    const int64_t ulps = near_trig::MarginUlps(g_nearMargin);
    int32_t k = 0;
#if defined(VL_HAS_AVX2)
    if (CpuHasAvx2()) {
        if (sides == kAbove) k = PointAngleAtansQuads<kAbove>(down, across, atans, n, ulps);
        else if (sides == kBelow) k = PointAngleAtansQuads<kBelow>(down, across, atans, n, ulps);
        else k = PointAngleAtansQuads<kBothSides>(down, across, atans, n, ulps);
    }
#endif
    for (; k < n; ++k) {
        const double a = NearAtan(down, across[k]);
        atans[k] = near_trig::PlacementsSure(a, ulps, sides) ? a : std::atan(down / across[k]);
    }
}
// cos and sin of n angles given as floats: estimates within 2^-50 (the library beyond
// kNearTrigReach or for values not finite). The caller checks what they decide.
inline void NearCosSins(const float* x, double* c, double* s, int32_t n) {
    int32_t k = 0;
#if defined(VL_HAS_AVX2)
    if (CpuHasAvx2()) k = NearCosSinsQuads(x, c, s, n);
#endif
    for (; k < n; ++k) {
        const double v = x[k];
        if (std::fabs(v) <= kNearTrigReach) {
            NearCosSin(v, c + k, s + k);
        } else {
            c[k] = std::cos(v);
            s[k] = std::sin(v);
        }
    }
}

}  // namespace vl
