// The input pixel each output pixel samples: R along theta from "Center", truncated
// and clamped as one linear index; a row at a time from the estimated directions, then
// checked, each pixel whose truncation the estimates could have moved worked out again
// from the library.
#pragma once

#include <cmath>
#include <cstdint>

#include "avx2.h"
#include "direction.h"
#include "echoloop.h"
#include "near_trig.h"
#include "vlmath.h"
#include "work.h"

#include <emmintrin.h>

namespace echoloop {

// The cosine and sine of one angle, straight into their arrays. With the GNU C library
// its sincos (the compiler pairs the two calls into it anyway, and it gives the same
// two results), so that they are not copied out of a stack slot after every call.
inline void CosSin(double v, double* c, double* s) {
#if defined(__GLIBC__)
    sincos(v, s, c);
#else
    *c = std::cos(v);
    *s = std::sin(v);
#endif
}
// R along theta from "Center", the centre's fractions kept until the single truncation
// of the linear index, then clamped as one index: the input pixel sampled, or -1 where
// it lies outside the input buffer (reads as zeros).
inline int32_t SampleIndex(const Setup& s, double R, double c, double sn) {
    const float sx = static_cast<float>(static_cast<double>(ToInt(R * c)) + s.cx);
    const float sy = static_cast<float>(static_cast<double>(ToInt(R * sn)) + s.cy);
    int32_t i = ToInt(static_cast<double>(sy) * s.W4 + sx);
    if (i >= s.limit)
        i = s.lastRow;
    else if (i <= 0)
        i = 0;
    return i >= 0 && i < s.inPixels ? i : -1;
}

// SampleIndex's clamp on four truncated indices: i >= limit takes the last row's first
// pixel, else i <= 0 pixel 0; an index still outside the buffer (a wrapped last row, or
// fewer input rows) becomes -1.
inline __m128i ClampSamples(__m128i i, __m128i limit, __m128i lastRow, __m128i pixels) {
    const __m128i zero = _mm_setzero_si128(), minusOne = _mm_set1_epi32(-1);
    const __m128i past = _mm_xor_si128(_mm_cmpgt_epi32(limit, i), minusOne);
    i = _mm_andnot_si128(_mm_cmpgt_epi32(zero, i), i);
    i = _mm_or_si128(_mm_and_si128(past, lastRow), _mm_andnot_si128(past, i));
    const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(zero, i), _mm_xor_si128(_mm_cmpgt_epi32(pixels, i), minusOne));
    return _mm_or_si128(i, outside);
}

#if defined(VL_HAS_AVX2)
// SampleRow four at a time with AVX2 from column x on; returns the first column left.
VL_AVX2 int32_t SampleQuads(const Work& work, const FastSetup& s, int32_t x, int32_t cols, int32_t* samples) {
    const __m256d cx = _mm256_set1_pd(s.cx), cy = _mm256_set1_pd(s.cy);
    const __m256d w4 = _mm256_set1_pd(static_cast<double>(s.W4));
    const __m128i limit = _mm_set1_epi32(s.limit), lastRow = _mm_set1_epi32(s.lastRow);
    const __m128i pixels = _mm_set1_epi32(static_cast<int32_t>(s.inPixels));
    if (s.wholeRadius > 0) {
        // "Center" on whole pixels: the index in integers wherever |R| < wholeRadius and
        // neither offset is not a number (its truncation alone reads INT32_MIN then).
        const __m128 noSignF = _mm_castsi128_ps(_mm_set1_epi32(INT32_MAX)), bound = _mm_set1_ps(s.wholeRadius);
        const __m128i w4i = _mm_set1_epi32(s.W4), centre = _mm_set1_epi32(s.centreIndex);
        const __m128i nan = _mm_set1_epi32(INT32_MIN);
        if (work.radiusFits && s.samplesInside) {
            // No R out of bounds and no index outside the buffer: then the angle centre's
            // not-a-number offsets alone truncate to INT32_MIN, which ToInt makes 0, and
            // the clamp is i >= limit: the last row, else at least 0.
            for (; x + 4 <= cols; x += 4) {
                const __m256d R = _mm256_cvtps_pd(_mm_loadu_ps(work.radius + x));
                __m128i tx = _mm256_cvttpd_epi32(_mm256_mul_pd(R, _mm256_loadu_pd(work.cos + x)));
                __m128i ty = _mm256_cvttpd_epi32(_mm256_mul_pd(R, _mm256_loadu_pd(work.sin + x)));
                tx = _mm_andnot_si128(_mm_cmpeq_epi32(tx, nan), tx);
                ty = _mm_andnot_si128(_mm_cmpeq_epi32(ty, nan), ty);
                const __m128i i = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(ty, w4i), tx), centre);
                const __m128i clamped = _mm_blendv_epi8(lastRow, _mm_max_epi32(i, _mm_setzero_si128()), _mm_cmpgt_epi32(limit, i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + x), clamped);
            }
            return x;
        }
        for (; x + 4 <= cols; x += 4) {
            const __m128 Rf = _mm_loadu_ps(work.radius + x);
            const __m256d R = _mm256_cvtps_pd(Rf);
            const __m128i tx = _mm256_cvttpd_epi32(_mm256_mul_pd(R, _mm256_loadu_pd(work.cos + x)));
            const __m128i ty = _mm256_cvttpd_epi32(_mm256_mul_pd(R, _mm256_loadu_pd(work.sin + x)));
            const __m128i bad = _mm_or_si128(_mm_cmpeq_epi32(tx, nan), _mm_cmpeq_epi32(ty, nan));
            if (_mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(Rf, noSignF), bound)) != 15 || _mm_movemask_epi8(bad)) {
                for (int k = 0; k < 4; ++k) samples[x + k] = SampleIndex(s, work.radius[x + k], work.cos[x + k], work.sin[x + k]);
                continue;
            }
            const __m128i i = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi32(ty, w4i), tx), centre);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + x), ClampSamples(i, limit, lastRow, pixels));
        }
        return x;
    }
    for (; x + 4 <= cols; x += 4) {
        const __m256d R = _mm256_cvtps_pd(_mm_loadu_ps(work.radius + x));
        const __m256d ox = _mm256_mul_pd(R, _mm256_loadu_pd(work.cos + x));
        const __m256d oy = _mm256_mul_pd(R, _mm256_loadu_pd(work.sin + x));
        __m256d linear = _mm256_setzero_pd();
        bool fine = _mm256_movemask_pd(_mm256_and_pd(Safe4(ox), Safe4(oy))) == 15;
        if (fine) {
            const __m256d sx = ToFloat4(_mm256_add_pd(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(ox)), cx));
            const __m256d sy = ToFloat4(_mm256_add_pd(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(oy)), cy));
            linear = _mm256_add_pd(_mm256_mul_pd(sy, w4), sx);
            fine = _mm256_movemask_pd(Safe4(linear)) == 15;
        }
        if (!fine) {
            for (int k = 0; k < 4; ++k) samples[x + k] = SampleIndex(s, work.radius[x + k], work.cos[x + k], work.sin[x + k]);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + x),
                         ClampSamples(_mm256_cvttpd_epi32(linear), limit, lastRow, pixels));
    }
    return x;
}
#endif

// SampleIndex for a row's pixels. Two at a time with SSE2 (the same IEEE operations:
// products, truncations, the roundings to float), wherever both truncations stay well
// inside 32 bits; other pixels (the angle centre's not-a-number, huge values) go singly.
void SampleRow(const Work& work, const FastSetup& s, int32_t cols, int32_t* samples) {
    int32_t x = 0;
#if defined(VL_HAS_AVX2)
    if (work.avx2 && s.inPixels <= INT32_MAX) x = SampleQuads(work, s, x, cols, samples);
#endif
    if (s.inPixels <= INT32_MAX) {
        const __m128d safe = _mm_set1_pd(kTruncatesExactly), cx = _mm_set1_pd(s.cx), cy = _mm_set1_pd(s.cy);
        const __m128d w4 = _mm_set1_pd(static_cast<double>(s.W4));
        const __m128d noSign = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
        const __m128i limit = _mm_set1_epi32(s.limit), lastRow = _mm_set1_epi32(s.lastRow);
        const __m128i pixels = _mm_set1_epi32(static_cast<int32_t>(s.inPixels));
        auto inRange = [&](__m128d v) { return _mm_cmplt_pd(_mm_and_pd(v, noSign), safe); };
        for (; x + 2 <= cols; x += 2) {
            const __m128d R = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(work.radius + x))));
            const __m128d ox = _mm_mul_pd(R, _mm_loadu_pd(work.cos + x)), oy = _mm_mul_pd(R, _mm_loadu_pd(work.sin + x));
            if (_mm_movemask_pd(_mm_and_pd(inRange(ox), inRange(oy))) != 3) {
                samples[x] = SampleIndex(s, work.radius[x], work.cos[x], work.sin[x]);
                samples[x + 1] = SampleIndex(s, work.radius[x + 1], work.cos[x + 1], work.sin[x + 1]);
                continue;
            }
            const __m128d sx = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(ox)), cx)));
            const __m128d sy = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(oy)), cy)));
            const __m128d linear = _mm_add_pd(_mm_mul_pd(sy, w4), sx);
            if (_mm_movemask_pd(inRange(linear)) != 3) {
                samples[x] = SampleIndex(s, work.radius[x], work.cos[x], work.sin[x]);
                samples[x + 1] = SampleIndex(s, work.radius[x + 1], work.cos[x + 1], work.sin[x + 1]);
                continue;
            }
            // Two lanes in use: the upper two of the truncation are zero and not stored.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + x),
                             ClampSamples(_mm_cvttpd_epi32(linear), limit, lastRow, pixels));
        }
    }
    for (; x < cols; ++x) samples[x] = SampleIndex(s, work.radius[x], work.cos[x], work.sin[x]);
}

// With estimated directions a sample rests on the truncations of R cos and R sin. The
// estimates and the library's values, times R and rounded, lie within 2^-44 |R| of
// each other; so where neither product lies within |R| x g_nearMargin of a whole
// number (0 apart: all of (-1, 1) truncates to 0), and |R| < 2^24, the sample is the
// plain evaluation's. Elsewhere the pixel's direction comes from the library again.
template <int M>
void ExactSample(const Work& work, const FastSetup& s, int32_t x, int32_t y, int32_t* samples) {
    const float degrees = static_cast<float>(vl::PointAngle(static_cast<float>(x), static_cast<float>(y), s.angX, s.angY));
    double c, sn;
    CosSin(static_cast<double>(ThetaFromDegrees<M, true>(s, degrees)), &c, &sn);
    samples[x] = SampleIndex(s, work.radius[x], c, sn);
}

inline bool TruncationSure(double R, double v, double margin) {
    const double size = std::fabs(R);
    if (!(size < kFloatWholeLimit)) return false;
    const double product = R * v;
    const double whole = (product + vl::near_trig::kRoundShifter) - vl::near_trig::kRoundShifter;  // the nearest whole number (|product| < 2^51)
    return !(std::fabs(product - whole) < size * margin);
}

#if defined(VL_HAS_AVX2)
// |v - the nearest whole number|.
VL_AVX2 inline __m256d OffWhole4(__m256d v, __m256d noSign) {
    return _mm256_and_pd(_mm256_sub_pd(v, _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)), noSign);
}

// CheckSamples four at a time with AVX2 from column 0; returns the first column left.
template <int M>
VL_AVX2 int32_t CheckQuads(const Work& work, const FastSetup& s, int32_t y, int32_t cols, int32_t* samples, double margin) {
    const __m256d noSign = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    const __m256d m = _mm256_set1_pd(margin), largest = _mm256_set1_pd(kFloatWholeLimit);
    int32_t x = 0;
    for (; x + 4 <= cols; x += 4) {
        const __m256d R = _mm256_cvtps_pd(_mm_loadu_ps(work.radius + x));
        const __m256d size = _mm256_and_pd(R, noSign), near = _mm256_mul_pd(size, m);
        const __m256d ox = _mm256_mul_pd(R, _mm256_loadu_pd(work.cos + x)), oy = _mm256_mul_pd(R, _mm256_loadu_pd(work.sin + x));
        const __m256d unsure = _mm256_or_pd(_mm256_cmp_pd(size, largest, _CMP_NLT_UQ),
                                            _mm256_or_pd(_mm256_cmp_pd(OffWhole4(ox, noSign), near, _CMP_LT_OQ),
                                                         _mm256_cmp_pd(OffWhole4(oy, noSign), near, _CMP_LT_OQ)));
        const int lanes = _mm256_movemask_pd(unsure);
        if (lanes)
            for (int k = 0; k < 4; ++k)
                if (lanes >> k & 1) ExactSample<M>(work, s, x + k, y, samples);
    }
    return x;
}
#endif

template <int M>
void CheckSamples(const Work& work, const FastSetup& s, int32_t y, int32_t cols, int32_t* samples) {
    const double margin = vl::g_nearMargin;
    int32_t x = 0;
#if defined(VL_HAS_AVX2)
    if (work.avx2) x = CheckQuads<M>(work, s, y, cols, samples, margin);
#endif
    for (; x < cols; ++x)
        if (!TruncationSure(work.radius[x], work.cos[x], margin) || !TruncationSure(work.radius[x], work.sin[x], margin))
            ExactSample<M>(work, s, x, y, samples);
}

}  // namespace echoloop
