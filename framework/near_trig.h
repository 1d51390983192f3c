// Estimates of the cosine, sine and arctangent for callers that check what the value
// decides: each estimate lies within 2^-50 of the true value, so where every value that
// close (the library's own result among them) gives the same truncation or the same
// rounding to float, the estimate serves; elsewhere the caller asks the library.
//
// sin and cos: x = k pi/2 + r, pi/2 in three parts (Cody and Waite; the first two have
// 33 bits, so k times them is exact for |k| < 2^20, and x - k P1 is exact), |r| <= pi/4
// (plus an ulp), then the Taylor series to r^15 and r^16 (remainders below 5e-17). With
// the reduction's 1e-16 and a few roundings the error stays below 2^-50 for
// |x| <= kNearTrigReach; beyond it, or not finite, the library is called.
// atan (q >= 0 or +inf): v = q, or 1/q and then pi/2 - atan v; c the nearest sixteenth,
// atan v = atan c + atan u, u = (v - c) / (1 + v c), |u| <= 1/32, series to u^11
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

#include "avx2.h"
#include "vlmath.h"

namespace vl {

inline double g_nearMargin = 0x1p-40;
constexpr double kNearTrigReach = 4096.0;  // radians

namespace near_trig {

constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kPio2Part1 = 0x1.921fb54400000p+0, kPio2Part2 = 0x1.0b4611a600000p-34;
constexpr double kPio2Part3 = 0x1.3198a2e037073p-69;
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

// The quadrants the angle helper places an arctangent a in (radians): a, 3.14 - a,
// 3.14 + a, 6.28 - a.
inline bool PlacementsSure(double a, double margin) {
    const double placed[4] = {a, kPi314 - a, kPi314 + a, kTwoPi628 - a};
    bool sure = true;
    for (double t : placed) {
        const double m = std::fabs(t) * margin;
        sure &= static_cast<float>(t - m) == static_cast<float>(t + m);
    }
    return sure;
}

// coeff[0] + z (coeff[1] + z (... + z coeff[6])).
inline double Horner7(const double* coeff, double z) {
    double p = coeff[6];
    for (int i = 5; i >= 0; --i) p = coeff[i] + z * p;
    return p;
}

}  // namespace near_trig

// cos x and sin x within 2^-50, for finite |x| <= kNearTrigReach.
inline void NearCosSin(double x, double* c, double* s) {
    using namespace near_trig;
    const double k = std::nearbyint(x * kTwoOverPi);
    const double r = ((x - k * kPio2Part1) - k * kPio2Part2) - k * kPio2Part3;
    const double r2 = r * r;
    const double sinR = r + r * (r2 * Horner7(kSin, r2));
    const double cosR = (1.0 - 0.5 * r2) + r2 * r2 * Horner7(kCos, r2);
    const unsigned quadrant = static_cast<unsigned>(static_cast<int32_t>(k)) & 3;
    const double sw = quadrant & 1 ? cosR : sinR, cw = quadrant & 1 ? sinR : cosR;
    *s = quadrant & 2 ? -sw : sw;
    *c = (quadrant + 1) & 2 ? -cw : cw;
}

// atan q within 2^-50 for q >= 0 (+inf included); not a number stays one.
inline double NearAtan(double q) {
    using namespace near_trig;
    if (!(q >= 0)) return q;
    const bool inverted = q > 1.0;
    const double v = inverted ? 1.0 / q : q;
    const double j = std::nearbyint(v * 16.0);
    const double c = j * 0.0625;
    const double u = (v - c) / (1.0 + v * c), u2 = u * u;
    double p = kAtan[4];
    for (int i = 3; i >= 0; --i) p = kAtan[i] + u2 * p;
    const double series = u + u * (u2 * p);
    const double a = kAtanSixteenths[static_cast<int>(j)] + series;
    return inverted ? kHalfPi - a : a;
}

#if defined(VL_HAS_AVX2)
VL_AVX2 inline __m256d Horner7x4(const double* coeff, __m256d z) {
    __m256d p = _mm256_set1_pd(coeff[6]);
    for (int i = 5; i >= 0; --i) p = _mm256_add_pd(_mm256_set1_pd(coeff[i]), _mm256_mul_pd(z, p));
    return p;
}

VL_AVX2 inline void NearCosSin4(__m256d x, __m256d* c, __m256d* s) {
    using namespace near_trig;
    const __m256d k = _mm256_round_pd(_mm256_mul_pd(x, _mm256_set1_pd(kTwoOverPi)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(k, _mm256_set1_pd(kPio2Part1))),
                                                  _mm256_mul_pd(k, _mm256_set1_pd(kPio2Part2))),
                                    _mm256_mul_pd(k, _mm256_set1_pd(kPio2Part3)));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d sinR = _mm256_add_pd(r, _mm256_mul_pd(r, _mm256_mul_pd(r2, Horner7x4(kSin, r2))));
    const __m256d cosR = _mm256_add_pd(_mm256_sub_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(_mm256_set1_pd(0.5), r2)),
                                       _mm256_mul_pd(_mm256_mul_pd(r2, r2), Horner7x4(kCos, r2)));
    // Quadrant bits in the low bits of k; widened to 64-bit lanes as masks.
    const __m256i quadrant = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(k));
    const __m256d swap = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(quadrant, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1)));
    const __m256d sw = _mm256_blendv_pd(sinR, cosR, swap), cw = _mm256_blendv_pd(cosR, sinR, swap);
    const __m256i two = _mm256_set1_epi64x(2);
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d negS = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(quadrant, two), two));
    const __m256d negC = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(_mm256_add_epi64(quadrant, _mm256_set1_epi64x(1)), two), two));
    *s = _mm256_xor_pd(sw, _mm256_and_pd(negS, signBit));
    *c = _mm256_xor_pd(cw, _mm256_and_pd(negC, signBit));
}

// NearAtan of four quotients; lanes not a number give not a number.
VL_AVX2 inline __m256d NearAtan4(__m256d q) {
    using namespace near_trig;
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d inverted = _mm256_cmp_pd(q, one, _CMP_GT_OQ);
    const __m256d v = _mm256_blendv_pd(q, _mm256_div_pd(one, q), inverted);
    // The nearest sixteenth, its index held within the table (not a number: 0).
    const __m256d j = _mm256_min_pd(_mm256_max_pd(_mm256_round_pd(_mm256_mul_pd(v, _mm256_set1_pd(16.0)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC),
                                                  _mm256_setzero_pd()),
                                    _mm256_set1_pd(16.0));
    const __m256d c = _mm256_mul_pd(j, _mm256_set1_pd(0.0625));
    const __m256d u = _mm256_div_pd(_mm256_sub_pd(v, c), _mm256_add_pd(one, _mm256_mul_pd(v, c)));
    const __m256d u2 = _mm256_mul_pd(u, u);
    __m256d p = _mm256_set1_pd(kAtan[4]);
    for (int i = 3; i >= 0; --i) p = _mm256_add_pd(_mm256_set1_pd(kAtan[i]), _mm256_mul_pd(u2, p));
    const __m256d series = _mm256_add_pd(u, _mm256_mul_pd(u, _mm256_mul_pd(u2, p)));
    const __m256d a = _mm256_add_pd(_mm256_mask_i32gather_pd(_mm256_setzero_pd(), kAtanSixteenths, _mm256_cvtpd_epi32(j),
                                                                 _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8), series);
    return _mm256_blendv_pd(a, _mm256_sub_pd(_mm256_set1_pd(kHalfPi), a), inverted);
}

// PlacementsSure for four arctangents: a lane mask, all ones where sure.
VL_AVX2 inline int PlacementsSure4(__m256d a, double margin) {
    const __m256d noSign = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX)), m = _mm256_set1_pd(margin);
    const __m256d p314 = _mm256_set1_pd(kPi314), p628 = _mm256_set1_pd(kTwoPi628);
    const __m256d placed[4] = {a, _mm256_sub_pd(p314, a), _mm256_add_pd(p314, a), _mm256_sub_pd(p628, a)};
    __m128 sure = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (const __m256d t : placed) {
        const __m256d d = _mm256_mul_pd(_mm256_and_pd(t, noSign), m);
        sure = _mm_and_ps(sure, _mm_cmpeq_ps(_mm256_cvtpd_ps(_mm256_sub_pd(t, d)), _mm256_cvtpd_ps(_mm256_add_pd(t, d))));
    }
    return _mm_movemask_ps(sure);
}
#endif

#if defined(VL_HAS_AVX2)
// PointAngleAtans and NearCosSins four at a time from 0; return the first index left.
VL_AVX2 inline int32_t PointAngleAtansQuads(const double* q, double* atans, int32_t n, double margin) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d a = NearAtan4(_mm256_loadu_pd(q + i));
        _mm256_storeu_pd(atans + i, a);
        const int sure = PlacementsSure4(a, margin);
        if (sure != 15)
            for (int lane = 0; lane < 4; ++lane)
                if (!(sure >> lane & 1)) atans[i + lane] = std::atan(q[i + lane]);
    }
    return i;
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

// The arctangents of n quotients (>= 0, +inf or not a number), each either the library's
// or an estimate that rounds to the same float in every quadrant the angle helper
// places it in.
inline void PointAngleAtans(const double* q, double* atans, int32_t n) {
    const double margin = g_nearMargin;
    int32_t k = 0;
#if defined(VL_HAS_AVX2)
    if (CpuHasAvx2()) k = PointAngleAtansQuads(q, atans, n, margin);
#endif
    for (; k < n; ++k) {
        const double a = NearAtan(q[k]);
        atans[k] = near_trig::PlacementsSure(a, margin) ? a : std::atan(q[k]);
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
