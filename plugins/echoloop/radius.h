// R, the radius a pixel's sample lies at from "Center": the pixel's distance from the
// distance centre folded by an integer remainder (from a table of the frame's range of
// arguments), per mode; a row at a time, shared by mirrored columns and rows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "avx2.h"
#include "echoloop.h"
#include "frame.h"
#include "vlmath.h"
#include "work.h"

#include <emmintrin.h>

namespace echoloop {

// Flipped in both operands, a signed comparison orders them as unsigned ones.
constexpr uint32_t kSignBit = 0x80000000u;

// The remainder of the radius formula for its integer argument v.
template <int M>
inline int32_t RadiusRemainder(const Setup& s, int32_t v) {
    if constexpr (M == kSpecial) return vl::SafeMod(v, s.fbAInt);             // T(dist) rem T(fbA)
    else if constexpr (M == kTunnel) return vl::SafeMod(s.tunnelDividend, v);  // C rem T(dist)
    else return vl::SafeMod(v, s.fbBInt);                                      // T(voA - dist) rem T(fbB)
}

template <int M>
inline int32_t TableRemainder(const Work& work, const FastSetup& s, int32_t v) {
    const uint32_t index = static_cast<uint32_t>(v) - static_cast<uint32_t>(s.remLo);
    return index < static_cast<uint32_t>(s.remCount) ? work.rem[index] : RadiusRemainder<M>(s, v);
}

// R from the pixel's distance.
template <int M>
inline float Radius(const Work& work, const FastSetup& s, float dist) {
    if constexpr (M == kSpecial)
        return static_cast<float>(static_cast<double>(TableRemainder<M>(work, s, ToInt(dist))) + dist + s.zA);
    else if constexpr (M == kTunnel)
        return static_cast<float>((static_cast<double>(dist) - TableRemainder<M>(work, s, ToInt(dist))) + s.tunnelZoom);
    else
        return static_cast<float>(
            static_cast<double>(TableRemainder<M>(work, s, ToInt(static_cast<double>(s.voA) - dist))) - s.zB);
}

// The table of remainders for the distances this frame has (from the distance centre
// to the farthest corner of the rows and columns walked), filled again only when its
// range or the operand it divides by (or into) changes.
template <int M>
void FillRemainders(Work& work, const vl::Frame& frame, FastSetup& s) {
    double far = 0;
    for (const double x : {0.0, static_cast<double>(frame.cols - 1)})
        for (const double y : {0.0, static_cast<double>(frame.height - 1)}) {
            const double dx = x - s.distX, dy = y - s.distY;
            far = std::max(far, std::sqrt(dx * dx + dy * dy));
        }
    const int32_t reach = static_cast<int32_t>(std::min(far + 2.0, static_cast<double>(kRemEntries - 2)));
    s.remLo = 0;
    s.remCount = reach + 1;
    if constexpr (M != kSpecial && M != kTunnel) {
        // T(voA - dist) for dist in 0 .. far; voA lies in 0 .. Dg (or is not a number: 0).
        const int32_t top = ToInt(s.voA);
        s.remLo = vl::WrapSub(top, reach);
        s.remCount = reach + 2;
    }
    const int32_t operand = M == kSpecial ? s.fbAInt : M == kTunnel ? s.tunnelDividend : s.fbBInt;
    RemainderKey& key = work.remainderKey;
    if (key.mode == M && key.operand == operand && key.remLo == s.remLo && key.remCount == s.remCount) return;
    for (int32_t k = 0; k < s.remCount; ++k) work.rem[k] = RadiusRemainder<M>(s, vl::WrapAdd(s.remLo, k));
    key = RemainderKey{M, operand, s.remLo, s.remCount};
}

#if defined(VL_HAS_AVX2)
// RowSpanRadii four at a time with AVX2, distance and radius in one pass; the same
// operations. Returns the first column left.
template <int M>
VL_AVX2 int32_t RowSpanRadiiQuads(Work& work, const FastSetup& s, double rowDistSq, int32_t x, int32_t hi) {
    const __m256d row = _mm256_set1_pd(rowDistSq);
    const __m256d voA = _mm256_set1_pd(s.voA), zB = _mm256_set1_pd(s.zB), zA = _mm256_set1_pd(s.zA);
    const __m256d zoom = _mm256_set1_pd(s.tunnelZoom);
    const __m128i remLo = _mm_set1_epi32(s.remLo), flip = _mm_set1_epi32(INT32_MIN);
    const __m128i count = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(s.remCount) ^ kSignBit));
    for (; x + 4 <= hi; x += 4) {
        const __m128 distance = _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(_mm256_loadu_pd(work.distSq + x), row)));
        _mm_storeu_ps(work.dist + x, distance);
        const __m256d d = _mm256_cvtps_pd(distance);
        const __m256d arg = M == kSpecial || M == kTunnel ? d : _mm256_sub_pd(voA, d);
        const __m128i index = _mm_sub_epi32(_mm256_cvttpd_epi32(arg), remLo);
        // index < remCount as unsigned, in all lanes, and |arg| < 2^31 - 1.
        const __m128i inTable = _mm_cmpgt_epi32(count, _mm_xor_si128(index, flip));
        if (_mm_movemask_epi8(inTable) != 0xFFFF || _mm256_movemask_pd(Safe4(arg)) != 15) {
            for (int k = 0; k < 4; ++k) work.radius[x + k] = Radius<M>(work, s, work.dist[x + k]);
            continue;
        }
        const __m256d rem = _mm256_cvtepi32_pd(_mm_setr_epi32(work.rem[_mm_cvtsi128_si32(index)], work.rem[_mm_extract_epi32(index, 1)],
                                                              work.rem[_mm_extract_epi32(index, 2)], work.rem[_mm_extract_epi32(index, 3)]));
        __m256d R;
        if constexpr (M == kSpecial) R = _mm256_add_pd(_mm256_add_pd(rem, d), zA);
        else if constexpr (M == kTunnel) R = _mm256_add_pd(_mm256_sub_pd(d, rem), zoom);
        else R = _mm256_sub_pd(rem, zB);
        _mm_storeu_ps(work.radius + x, _mm256_cvtpd_ps(R));
    }
    return x;
}
#endif

// The pixels' distances from the distance centre for row y, columns lo .. hi - 1
// (square roots of exact doubles, two at a time with SSE2), and their radii.
template <int M>
void RowSpanRadii(Work& work, const FastSetup& s, double rowDistSq, int32_t lo, int32_t hi) {
#if defined(VL_HAS_AVX2)
    if (work.avx2) lo = RowSpanRadiiQuads<M>(work, s, rowDistSq, lo, hi);
#endif
    int32_t x = lo;
    const __m128d row = _mm_set1_pd(rowDistSq);
    for (; x + 2 <= hi; x += 2) {
        const __m128 d = _mm_cvtpd_ps(_mm_sqrt_pd(_mm_add_pd(_mm_loadu_pd(work.distSq + x), row)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(work.dist + x), _mm_castps_si128(d));
    }
    for (; x < hi; ++x) work.dist[x] = static_cast<float>(std::sqrt(work.distSq[x] + rowDistSq));
    x = lo;
    // Two at a time where both remainders' arguments truncate exactly and lie in the table.
    const __m128d voA = _mm_set1_pd(s.voA), zB = _mm_set1_pd(s.zB), zA = _mm_set1_pd(s.zA);
    const __m128d zoom = _mm_set1_pd(s.tunnelZoom), safe = _mm_set1_pd(kTruncatesExactly);
    const __m128d noSign = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
    const __m128i remLo = _mm_set1_epi32(s.remLo), flip = _mm_set1_epi32(INT32_MIN);
    const __m128i count = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(s.remCount) ^ kSignBit));
    for (; x + 2 <= hi; x += 2) {
        const __m128d d = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(work.dist + x))));
        const __m128d arg = M == kSpecial || M == kTunnel ? d : _mm_sub_pd(voA, d);
        const __m128i index = _mm_sub_epi32(_mm_cvttpd_epi32(arg), remLo);
        // index < remCount as unsigned, for both lanes, and |arg| < 2^31 - 1.
        const __m128i inTable = _mm_cmpgt_epi32(count, _mm_xor_si128(index, flip));
        if ((_mm_movemask_epi8(inTable) & 0xFF) != 0xFF ||
            _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(arg, noSign), safe)) != 3) {
            work.radius[x] = Radius<M>(work, s, work.dist[x]);
            work.radius[x + 1] = Radius<M>(work, s, work.dist[x + 1]);
            continue;
        }
        const __m128d rem = _mm_cvtepi32_pd(_mm_setr_epi32(work.rem[_mm_cvtsi128_si32(index)],
                                                           work.rem[_mm_cvtsi128_si32(_mm_srli_si128(index, 4))], 0, 0));
        __m128d R;
        if constexpr (M == kSpecial) R = _mm_add_pd(_mm_add_pd(rem, d), zA);
        else if constexpr (M == kTunnel) R = _mm_add_pd(_mm_sub_pd(d, rem), zoom);
        else R = _mm_sub_pd(rem, zB);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(work.radius + x), _mm_castps_si128(_mm_cvtpd_ps(R)));
    }
    for (; x < hi; ++x) work.radius[x] = Radius<M>(work, s, work.dist[x]);
}

// The radii of row y. Columns mirrored about a whole or half-integer distance centre
// (x - c and c - x are exact negatives) share their radius, and so do rows equally far
// above and below it: the radii of the last eight distinct row distances are kept.
template <int M>
void RowRadii(Work& work, const FastSetup& s, int32_t y, int32_t cols) {
    const double fromDist = static_cast<double>(y) - s.distY;
    const double rowDistSq = fromDist * fromDist;
    for (int k = 0; k < work.radiiKept; ++k)
        if (work.radiiRowDistSq[k] == rowDistSq) {
            work.radius = work.radiusRows[k];
            work.radiusFits = work.radiiFit[k];
            return;
        }
    const int slot = work.radiiNext;
    work.radiiNext = (slot + 1) % kRadiusRows;
    work.radiiKept = std::max(work.radiiKept, slot + 1);
    work.radius = work.radiusRows[slot];
    RowSpanRadii<M>(work, s, rowDistSq, 0, s.mirrorLo);
    RowSpanRadii<M>(work, s, rowDistSq, s.mirrorHi + 1, cols);
    int32_t x = s.mirrorLo;
    for (; x + 4 <= s.mirrorHi + 1; x += 4) {
        const __m128 mirrored = _mm_loadu_ps(work.radius + (s.mirrorSum - x - 3));
        _mm_storeu_ps(work.radius + x, _mm_shuffle_ps(mirrored, mirrored, _MM_SHUFFLE(0, 1, 2, 3)));
    }
    for (; x <= s.mirrorHi; ++x) work.radius[x] = work.radius[s.mirrorSum - x];
    work.radiiRowDistSq[slot] = rowDistSq;
    // Whether all of them lie below the bound (not a number does not): the mirrored
    // columns copy the others. Only the light sample clamp asks, and only where it can
    // apply.
    bool fit = s.wholeRadius > 0 && s.samplesInside;
    auto below = [&](int32_t lo, int32_t hi) {
        int32_t at = lo;
        const __m128 noSign = _mm_castsi128_ps(_mm_set1_epi32(INT32_MAX)), bound = _mm_set1_ps(s.wholeRadius);
        __m128 all = _mm_castsi128_ps(_mm_set1_epi32(-1));
        for (; at + 4 <= hi; at += 4) all = _mm_and_ps(all, _mm_cmplt_ps(_mm_and_ps(_mm_loadu_ps(work.radius + at), noSign), bound));
        fit &= _mm_movemask_ps(all) == 15;
        for (; at < hi; ++at) fit &= std::fabs(work.radius[at]) < s.wholeRadius;
    };
    if (fit) {
        below(0, s.mirrorLo);
        below(s.mirrorHi + 1, cols);
    }
    work.radiiFit[slot] = work.radiusFits = fit;
}

}  // namespace echoloop
