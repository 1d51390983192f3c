// The direction theta of a pixel from its angle about the angle centre: the angle on
// the 1024-unit circle, the mode's direction value w (from estimates of sin, cos and
// tan where their float is sure, else from the library), and theta in radians; singly,
// and a row at a time.
#pragma once

#include <cmath>
#include <cstdint>

#include "avx2.h"
#include "echoloop.h"
#include "near_trig.h"
#include "vlmath.h"
#include "work.h"

#include <emmintrin.h>

namespace echoloop {

// The direction value w from the angle on the 1024-unit circle, by mode.
template <int M>
inline float DirectionValue(const Setup& s, float ang) {
    if constexpr (M == kSimple || M == kSpecial) return ang;
    else if constexpr (M == kSinus) return static_cast<float>(vl::Sin1024(ang));
    else if constexpr (M == kCosinus) return static_cast<float>(vl::Cos1024(ang));
    else if constexpr (M == kTangens) return static_cast<float>(vl::Tan1024(ang));
    else if constexpr (M == kQuad) {
        const float tangent = static_cast<float>(vl::Tan1024(static_cast<float>(static_cast<double>(ang) + 1.0)));
        return static_cast<float>(std::sqrt(std::fabs(vl::Cos1024(ang) * tangent)));
    } else
        return static_cast<float>(s.tunnelTwist * ang + s.AN);
}

// The direction value from estimates of the helpers' 512 sin and 512 cos (errors,
// the library's included, below 512 x 2^-44), where every value within the margin of
// the estimate rounds to the same float; else from the library. The margins, from the
// errors as the helpers' products and quotient pass them on: 512 x g_nearMargin for
// Sinus and Cosinus; for the tangent 512 s / c the relative error over both terms; for
// Quad's sqrt(|512 cos x tangent|) (the tangent at ang + 1, itself sure as a float)
// 512 |tangent| g_nearMargin / w, as the square root takes a change d of its argument
// P to at most d / sqrt(P).
inline bool FloatSure(double v, double margin) { return static_cast<float>(v - margin) == static_cast<float>(v + margin); }

// vl::Sin1024 and vl::Cos1024 scale the sine and cosine by this.
constexpr double kTrigScale = 512.0;

// The helpers' angle for ang on the 1024-unit circle (radians) within the estimates' reach.
constexpr float kNearAngle = 600000.0f;
static_assert(kNearAngle * (vl::kTwoPi628 / kUnitsPerTurn) < vl::kNearTrigReach, "the helpers' angles stay within reach");

inline void Near512(float ang, double* sin512, double* cos512) {
    double c, sn;
    vl::NearCosSin(static_cast<double>(ang) * vl::kTwoPi628 / kUnitsPerTurn, &c, &sn);
    *sin512 = kTrigScale * sn;
    *cos512 = kTrigScale * c;
}

// 512 s / c (Tan1024) from the estimates, and whether its float is sure.
inline bool NearTan1024(float ang, double margin, double* tangent) {
    double sin512, cos512;
    Near512(ang, &sin512, &cos512);
    *tangent = sin512 * kTrigScale / cos512;
    return FloatSure(*tangent, std::fabs(*tangent) * margin * (kTrigScale / std::fabs(sin512) + kTrigScale / std::fabs(cos512) + 1.0));
}

template <int M>
inline float EstimatedDirection(const Setup& s, float ang) {
    if constexpr (M == kSinus || M == kCosinus || M == kTangens || M == kQuad) {
        const double margin = vl::g_nearMargin;
        if (std::fabs(ang) <= kNearAngle) {
            double sin512, cos512;
            if constexpr (M == kSinus || M == kCosinus) {
                Near512(ang, &sin512, &cos512);
                const double w = M == kSinus ? sin512 : cos512;
                if (FloatSure(w, kTrigScale * margin)) return static_cast<float>(w);
            } else if constexpr (M == kTangens) {
                double w;
                if (NearTan1024(ang, margin, &w)) return static_cast<float>(w);
            } else {
                const float shifted = static_cast<float>(static_cast<double>(ang) + 1.0);
                double tangent;
                if (std::fabs(shifted) <= kNearAngle && NearTan1024(shifted, margin, &tangent)) {
                    const float tangentF = static_cast<float>(tangent);
                    Near512(ang, &sin512, &cos512);
                    const double w = std::sqrt(std::fabs(cos512 * tangentF));
                    const double size = std::fabs(static_cast<double>(tangentF));
                    if (FloatSure(w, (kTrigScale * size / w + w) * margin)) return static_cast<float>(w);
                }
            }
        }
    }
    return DirectionValue<M>(s, ang);
}

// The pixel's angle in degrees to theta in radians: its angle on the 1024-unit circle,
// the direction value w by mode (from estimates, or with kLibrary as the helpers give
// it), theta.
template <int M, bool kLibrary = false>
inline float ThetaFromDegrees(const Setup& s, float degrees) {
    const float ang = static_cast<float>(static_cast<double>(degrees) * kUnitsPerDegree);
    const float w = kLibrary ? DirectionValue<M>(s, ang) : EstimatedDirection<M>(s, ang);
    const float theta = static_cast<float>((static_cast<double>(w) + s.AN) / kUnitsPerTurn * kDegreesPerTurn);
    return static_cast<float>(static_cast<double>(theta) * vl::kPi314 / kDegreesPerHalfTurn);
}

// The same from the angle's radians t, before their rounding to float.
template <int M>
inline float ThetaRadians(const Setup& s, double t) {
    return ThetaFromDegrees<M>(s, static_cast<float>(static_cast<double>(static_cast<float>(t)) * kDegreesPerHalfTurn / vl::kPi314));
}

#if defined(VL_HAS_AVX2)
VL_AVX2 inline __m256d ToFloat4(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
// |v| < 2^31 - 1 (false for not-a-number): truncation then matches ToInt.
VL_AVX2 inline __m256d Safe4(__m256d v) {
    const __m256d noSign = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    return _mm256_cmp_pd(_mm256_and_pd(v, noSign), _mm256_set1_pd(kTruncatesExactly), _CMP_LT_OQ);
}
#endif

#if defined(VL_HAS_AVX2)
// EstimatedDirection four at a time with AVX2.
VL_AVX2 inline __m256d HelperAngle4(__m256d ang) {
    return _mm256_mul_pd(_mm256_mul_pd(ang, _mm256_set1_pd(vl::kTwoPi628)), _mm256_set1_pd(1.0 / kUnitsPerTurn));
}

VL_AVX2 inline __m128 FloatSure4(__m256d v, __m256d margin) {
    return _mm_cmpeq_ps(_mm256_cvtpd_ps(_mm256_sub_pd(v, margin)), _mm256_cvtpd_ps(_mm256_add_pd(v, margin)));
}

VL_AVX2 inline __m256d Abs4(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }

// 512 s / c from sin and cos (through 1 / c: one more rounding, inside the margin),
// and whether its float is sure: the margin relative to it (1 / |s| + 1 / |c| + 1),
// times |512 s / c|, is 512 (|s| + |c|) / c^2 + |512 s / c|.
VL_AVX2 inline __m256d Tan1024x4(__m256d sn, __m256d c, __m256d margin, __m128* sure) {
    const __m256d c512 = _mm256_set1_pd(kTrigScale), inverse = _mm256_div_pd(_mm256_set1_pd(1.0), c);
    const __m256d tangent = _mm256_mul_pd(_mm256_mul_pd(c512, sn), inverse);
    const __m256d terms = _mm256_mul_pd(_mm256_mul_pd(c512, _mm256_add_pd(Abs4(sn), Abs4(c))), _mm256_mul_pd(inverse, inverse));
    const __m256d spread = _mm256_mul_pd(_mm256_add_pd(terms, Abs4(tangent)), margin);
    *sure = FloatSure4(tangent, spread);
    return tangent;
}

// The angles at w become their direction values, four at a time, in short passes (they
// keep more of the work in flight): the estimates, Quad's tangents, then w.
template <int M>
VL_AVX2 void EstimatedDirections4(Work& work, const Setup& s, float* w, int32_t quads) {
    for (int32_t j = 0; j < quads; j += 4) {
        __m256d c, sn;
        vl::NearCosSin4(HelperAngle4(_mm256_cvtps_pd(_mm_loadu_ps(w + j))), &c, &sn);
        _mm256_storeu_pd(work.dirCos + j, c);
        _mm256_storeu_pd(work.dirSin + j, sn);
    }
    const __m256d margin = _mm256_set1_pd(vl::g_nearMargin), c512 = _mm256_set1_pd(kTrigScale);
    const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(INT32_MAX)), nearAngle = _mm_set1_ps(kNearAngle);
    if constexpr (M == kQuad) {
        // The tangent's angle a1 (at ang + 1, rounded to float) lies about 2 pi / 1024
        // past a0: its sine and cosine by the angle sum, with series of d = a1 - a0
        // (exact; remainders below 1e-20). Within 2^-49, well inside the margin.
        for (int32_t j = 0; j < quads; j += 4) {
            const __m256d ang = _mm256_cvtps_pd(_mm_loadu_ps(w + j));
            const __m256d c = _mm256_loadu_pd(work.dirCos + j), sn = _mm256_loadu_pd(work.dirSin + j);
            const __m128 shifted = _mm256_cvtpd_ps(_mm256_add_pd(ang, _mm256_set1_pd(1.0)));
            const __m256d d = _mm256_sub_pd(HelperAngle4(_mm256_cvtps_pd(shifted)), HelperAngle4(ang)), d2 = _mm256_mul_pd(d, d);
            const __m256d sinD = _mm256_add_pd(
                d, _mm256_mul_pd(_mm256_mul_pd(d, d2), _mm256_add_pd(_mm256_set1_pd(-1.0 / 6), _mm256_mul_pd(d2, _mm256_set1_pd(1.0 / 120)))));
            const __m256d cosD = _mm256_add_pd(
                _mm256_set1_pd(1.0),
                _mm256_mul_pd(d2, _mm256_add_pd(_mm256_set1_pd(-0.5),
                                                _mm256_mul_pd(d2, _mm256_add_pd(_mm256_set1_pd(1.0 / 24), _mm256_mul_pd(d2, _mm256_set1_pd(-1.0 / 720)))))));
            const __m256d sinShifted = _mm256_add_pd(_mm256_mul_pd(sn, cosD), _mm256_mul_pd(c, sinD));
            const __m256d cosShifted = _mm256_sub_pd(_mm256_mul_pd(c, cosD), _mm256_mul_pd(sn, sinD));
            __m128 tangentSure;
            _mm_storeu_ps(work.tangent + j, _mm256_cvtpd_ps(Tan1024x4(sinShifted, cosShifted, margin, &tangentSure)));
            work.sure[j / 4] = static_cast<int8_t>(_mm_movemask_ps(_mm_and_ps(tangentSure, _mm_cmple_ps(_mm_and_ps(shifted, noSign), nearAngle))));
        }
    }
    for (int32_t j = 0; j < quads; j += 4) {
        const __m128 angF = _mm_loadu_ps(w + j);
        const __m256d c = _mm256_loadu_pd(work.dirCos + j), sn = _mm256_loadu_pd(work.dirSin + j);
        __m128 sure = _mm_cmple_ps(_mm_and_ps(angF, noSign), nearAngle);  // false for not a number
        __m256d value;
        if constexpr (M == kSinus || M == kCosinus) {
            value = _mm256_mul_pd(c512, M == kSinus ? sn : c);
            sure = _mm_and_ps(sure, FloatSure4(value, _mm256_mul_pd(c512, margin)));
        } else if constexpr (M == kTangens) {
            __m128 tangentSure;
            value = Tan1024x4(sn, c, margin, &tangentSure);
            sure = _mm_and_ps(sure, tangentSure);
        } else {
            const __m256d cos512 = _mm256_mul_pd(c512, c);
            value = _mm256_sqrt_pd(Abs4(_mm256_mul_pd(cos512, _mm256_cvtps_pd(_mm_loadu_ps(work.tangent + j)))));
            // Relative to w: (512 / |512 cos| + 1) x margin.
            const __m256d spread = _mm256_mul_pd(
                _mm256_mul_pd(value, _mm256_add_pd(_mm256_div_pd(c512, Abs4(cos512)), _mm256_set1_pd(1.0))), margin);
            sure = _mm_and_ps(sure, FloatSure4(value, spread));
        }
        _mm_storeu_ps(w + j, _mm256_cvtpd_ps(value));
        int lanes = _mm_movemask_ps(sure);
        if constexpr (M == kQuad) lanes &= work.sure[j / 4];
        if (lanes != 15) {
            alignas(16) float angles[4];
            _mm_store_ps(angles, angF);
            for (int k = 0; k < 4; ++k)
                if (!(lanes >> k & 1)) w[j + k] = DirectionValue<M>(s, angles[k]);
        }
    }
}

// ThetaRadiansRow four at a time with AVX2; the same operations in the same order.
template <int M>
VL_AVX2 int32_t ThetaRadiansQuads(Work& work, const Setup& s, const double* t, float* theta, int32_t n) {
    constexpr bool kLinear = M == kSimple || M == kSpecial || M == kTunnel;
    const __m256d c180 = _mm256_set1_pd(kDegreesPerHalfTurn), c314 = _mm256_set1_pd(vl::kPi314);
    const __m256d turn = _mm256_set1_pd(kUnitsPerDegree), perTurn = _mm256_set1_pd(1.0 / kUnitsPerTurn);
    const __m256d c360 = _mm256_set1_pd(kDegreesPerTurn), an = _mm256_set1_pd(s.AN), twist = _mm256_set1_pd(s.tunnelTwist);
#define VL_ANGLE4(tv) ToFloat4(_mm256_mul_pd(ToFloat4(_mm256_div_pd(_mm256_mul_pd(ToFloat4(tv), c180), c314)), turn))
#define VL_RADIANS4(w)                                                                          \
    _mm256_cvtpd_ps(_mm256_div_pd(                                                              \
        _mm256_mul_pd(ToFloat4(_mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(w, an), perTurn), c360)), c314), c180))
    const int32_t quads = n & ~3;
    if constexpr (kLinear) {
        for (int32_t k = 0; k < quads; k += 4) {
            __m256d w = VL_ANGLE4(_mm256_loadu_pd(t + k));
            if constexpr (M == kTunnel) w = ToFloat4(_mm256_add_pd(_mm256_mul_pd(twist, w), an));
            _mm_storeu_ps(theta + k, VL_RADIANS4(w));
        }
    } else {
        for (int32_t j = 0; j < quads; j += 4) _mm_storeu_ps(work.w + j, _mm256_cvtpd_ps(VL_ANGLE4(_mm256_loadu_pd(t + j))));
        EstimatedDirections4<M>(work, s, work.w, quads);
        for (int32_t k = 0; k < quads; k += 4) _mm_storeu_ps(theta + k, VL_RADIANS4(_mm256_cvtps_pd(_mm_loadu_ps(work.w + k))));
    }
#undef VL_ANGLE4
#undef VL_RADIANS4
    return quads;
}
#endif

// ThetaRadians of n angles t into theta. With SSE2 two at a time: the same divisions,
// products and roundings to float; w from its estimates in a loop of their own.
template <int M>
void ThetaRadiansRow(Work& work, const Setup& s, const double* t, float* theta, int32_t n) {
    int32_t k = 0;
#if defined(VL_HAS_AVX2)
    if (work.avx2) {
        k = ThetaRadiansQuads<M>(work, s, t, theta, n);
        for (; k < n; ++k) theta[k] = ThetaRadians<M>(s, t[k]);
        return;
    }
#endif
    constexpr bool kLinear = M == kSimple || M == kSpecial || M == kTunnel;
    const __m128d c180 = _mm_set1_pd(kDegreesPerHalfTurn), c314 = _mm_set1_pd(vl::kPi314), turn = _mm_set1_pd(kUnitsPerDegree);
    // Dividing by 1024 and multiplying by 2^-10 round the same real number: equal.
    const __m128d perTurn = _mm_set1_pd(1.0 / kUnitsPerTurn), c360 = _mm_set1_pd(kDegreesPerTurn), an = _mm_set1_pd(s.AN);
    const __m128d twist = _mm_set1_pd(s.tunnelTwist);
    auto toFloat = [](__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
    auto angle = [&](__m128d tv) {  // the angle on the 1024-unit circle, as a float
        const __m128d degrees = toFloat(_mm_div_pd(_mm_mul_pd(toFloat(tv), c180), c314));
        return toFloat(_mm_mul_pd(degrees, turn));
    };
    auto radians = [&](__m128d w) {  // theta in radians from w
        const __m128d deg = toFloat(_mm_mul_pd(_mm_mul_pd(_mm_add_pd(w, an), perTurn), c360));
        return _mm_cvtpd_ps(_mm_div_pd(_mm_mul_pd(deg, c314), c180));
    };
    auto store2 = [](float* to, __m128 v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_castps_si128(v)); };
    auto load2 = [](const float* from) {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from))));
    };
    const int32_t pairs = n & ~1;
    if constexpr (kLinear) {
        for (; k < pairs; k += 2) {
            __m128d w = angle(_mm_loadu_pd(t + k));
            if constexpr (M == kTunnel) w = toFloat(_mm_add_pd(_mm_mul_pd(twist, w), an));
            store2(theta + k, radians(w));
        }
    } else {
        for (int32_t j = 0; j < pairs; j += 2) store2(work.w + j, _mm_cvtpd_ps(angle(_mm_loadu_pd(t + j))));
        for (int32_t j = 0; j < pairs; ++j) work.w[j] = EstimatedDirection<M>(s, work.w[j]);
        for (; k < pairs; k += 2) store2(theta + k, radians(load2(work.w + k)));
    }
    for (; k < n; ++k) theta[k] = ThetaRadians<M>(s, t[k]);
}

}  // namespace echoloop
