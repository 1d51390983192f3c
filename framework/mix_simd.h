// The alpha mix without division, for routines that mix whole rows: exact for every
// product of two bytes, and four pixels at a time.
#pragma once

#include <cstdint>

#include <emmintrin.h>

#include "vlmath.h"  // the SSE2 baseline

namespace vl {

// Exact floor(n / 255) for 0 <= n <= 65280 (every product of two bytes and more).
inline uint32_t Div255(uint32_t n) { return (n + 1 + (n >> 8)) >> 8; }

// One channel: value weighted by the alpha a over the input weighted by the rest.
inline uint8_t MixByte(uint32_t value, uint32_t a, uint32_t input) {
    return static_cast<uint8_t>(Div255(value * a) + Div255((255 - a) * input));
}

// Four pixels: the result bytes s mixed with the input bytes p by the input alpha; the
// alpha bytes stay the input's.
inline __m128i MixFour(__m128i p, __m128i s) {
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
    auto div255 = [&](__m128i n) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(n, one), _mm_srli_epi16(n, 8)), 8);
    };
    auto half = [&](__m128i p16, __m128i s16) {
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p16, 0), 0);
        return _mm_add_epi16(div255(_mm_mullo_epi16(s16, a)), div255(_mm_mullo_epi16(p16, _mm_sub_epi16(full, a))));
    };
    const __m128i lo = half(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(s, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(s, zero));
    const __m128i alpha = _mm_set1_epi32(0xFF);
    return _mm_or_si128(_mm_andnot_si128(alpha, _mm_packus_epi16(lo, hi)), _mm_and_si128(alpha, p));
}

}  // namespace vl
