// "Redezorav"'s shading: the level of a channel from the pattern, the fold and the alpha
// mix, one pixel at a time, four (SSE2) or eight (AVX2) at a time, and a row of them.
#pragma once

#include <cstdint>
#include <type_traits>

#include "avx2.h"
#include "frame.h"
#include "mix_simd.h"
#include "terms.h"

#include <emmintrin.h>

namespace morsel {

struct MixTables {
    uint8_t fold[512];        // triangle fold of the low 9 bits of a level
    uint8_t mul[256][256];    // mul[a][c] = c * a / 255, truncated
};
constexpr MixTables MakeMixTables() {
    MixTables t{};
    for (int k = 0; k < 512; ++k) t.fold[k] = static_cast<uint8_t>(Fold(k));
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) t.mul[a][c] = static_cast<uint8_t>(c * a / 255);
    return t;
}
constexpr MixTables kMix = MakeMixTables();

// Low 9 bits of a level converted by the system's float-to-integer rule. A bounded
// level (magnitude below 2^31, or not a number) takes the processor's truncation: its
// "invalid" answer for a NaN has the low 9 bits 0, as the rule's 0 has.
template <bool kBoundedLevel>
MORSEL_INLINE uint32_t LevelLow9(double level) {
    if constexpr (kBoundedLevel) return static_cast<uint32_t>(_mm_cvttsd_si32(_mm_set_sd(level))) & 511u;
    else return static_cast<uint32_t>(vl::ToInt(level)) & 511u;
}

template <bool kShadow, bool kBoundedLevel>
MORSEL_INLINE void ShadePixel(const Setup& s, double P, int a, int r, int g, int b, uint8_t* out) {
    const double p = static_cast<float>(P / kPatternScale);
    const uint8_t* mixA = kMix.mul[a];
    const uint8_t* mixIn = kMix.mul[255 - a];
    if constexpr (kShadow) {
        const int f = kMix.fold[LevelLow9<kBoundedLevel>(s.ampRed * p + s.cycleOffset)];
        out[0] = static_cast<uint8_t>(a);
        out[1] = static_cast<uint8_t>(mixA[vl::Clamp255(vl::WrapAdd(r - f, s.brightness))] + mixIn[r]);
        out[2] = static_cast<uint8_t>(mixA[vl::Clamp255(vl::WrapAdd(g - f, s.brightness))] + mixIn[g]);
        out[3] = static_cast<uint8_t>(mixA[vl::Clamp255(vl::WrapAdd(b - f, s.brightness))] + mixIn[b]);
    } else {
        out[0] = 255;
        out[1] = static_cast<uint8_t>(mixA[kMix.fold[LevelLow9<kBoundedLevel>(s.ampRed * p + s.cycleOffset)]] + mixIn[r]);
        out[2] = static_cast<uint8_t>(mixA[kMix.fold[LevelLow9<kBoundedLevel>(s.ampGreen * p + s.cycleOffset)]] + mixIn[g]);
        out[3] = static_cast<uint8_t>(mixA[kMix.fold[LevelLow9<kBoundedLevel>(s.ampBlue * p + s.cycleOffset)]] + mixIn[b]);
    }
}

// Four pixels at once, the same arithmetic as ShadePixel: p rounded to a float, the
// levels in double precision, the processor's truncation (bounded levels only), the
// fold as an exclusive or with bit 8 spread over the low 8 bits, the clamp as a
// saturating pack, the alpha mix without division.
template <bool kShadow>
MORSEL_INLINE void ShadeFour(const Setup& s, const double* P, const uint8_t* in, uint8_t* out) {
    const __m128d scale = _mm_set1_pd(1.0 / kPatternScale), K = _mm_set1_pd(s.cycleOffset);
    const __m128d p01 = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(P), scale)));
    const __m128d p23 = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(P + 2), scale)));
    auto fold = [&](double amp) {
        const __m128d a = _mm_set1_pd(amp);
        const __m128i l01 = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(a, p01), K));
        const __m128i l23 = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(a, p23), K));
        const __m128i l = _mm_unpacklo_epi64(l01, l23);
        return _mm_and_si128(_mm_xor_si128(l, _mm_srai_epi32(_mm_slli_epi32(l, 23), 31)), _mm_set1_epi32(255));
    };
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i result;
    if constexpr (kShadow) {
        if (s.brightnessIn16Bits) {
            // c = channel - f + b in 16-bit lanes in pixel order (|b| leaves room for
            // the channel and f), clamped by the unsigned saturating pack.
            const __m128i zero = _mm_setzero_si128(), alpha = _mm_set1_epi32(0xFF);
            const __m128i f = fold(s.ampRed);
            const __m128i f16 = _mm_packs_epi32(f, f);        // f0 f1 f2 f3 f0 f1 f2 f3
            const __m128i pairs = _mm_unpacklo_epi16(f16, f16);  // f0 f0 f1 f1 f2 f2 f3 f3
            const __m128i b16 = _mm_set1_epi16(static_cast<int16_t>(s.brightness));
            const __m128i lo = _mm_add_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(px, zero), _mm_unpacklo_epi32(pairs, pairs)), b16);
            const __m128i hi = _mm_add_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(px, zero), _mm_unpackhi_epi32(pairs, pairs)), b16);
            const __m128i bytes = _mm_packus_epi16(lo, hi);  // the alpha bytes are replaced below
            __m128i mixed;
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(px, alpha), alpha)) == 0xFFFF)
                mixed = _mm_or_si128(bytes, alpha);
            else
                mixed = vl::MixFour(px, bytes);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), mixed);
            return;
        }
        // c = channel - f + b, clamped: f and b in every byte lane of a pixel's word.
        const __m128i f = fold(s.ampRed), b = _mm_set1_epi32(s.brightness), byte = _mm_set1_epi32(255);
        auto channel = [&](int shift) {
            return _mm_add_epi32(_mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(px, shift), byte), f), b);
        };
        const __m128i rg = _mm_packs_epi32(channel(8), channel(16));
        const __m128i bb = _mm_packs_epi32(channel(24), _mm_setzero_si128());
        const __m128i bytes = _mm_packus_epi16(rg, bb);  // r0..r3 g0..g3 b0..b3 0..0
        result = bytes;
    } else {
        // The low 9 bits of the three levels as 16-bit lanes, folded eight at a time.
        auto low9 = [&](double amp) {
            const __m128d a = _mm_set1_pd(amp);
            const __m128i l01 = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(a, p01), K));
            const __m128i l23 = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(a, p23), K));
            return _mm_and_si128(_mm_unpacklo_epi64(l01, l23), _mm_set1_epi32(511));
        };
        auto fold16 = [](__m128i k) {
            return _mm_and_si128(_mm_xor_si128(k, _mm_srai_epi16(_mm_slli_epi16(k, 7), 15)), _mm_set1_epi16(255));
        };
        const __m128i rg = fold16(_mm_packs_epi32(low9(s.ampRed), low9(s.ampGreen)));
        const __m128i bb = fold16(_mm_packs_epi32(low9(s.ampBlue), _mm_setzero_si128()));
        result = _mm_packus_epi16(rg, bb);
    }
    // Planar r0..r3 g0..g3 b0..b3 to pixels 0 r g b.
    const __m128i zero = _mm_setzero_si128();
    const __m128i shiftedG = _mm_srli_si128(result, 4), shiftedB = _mm_srli_si128(result, 8);
    const __m128i ar = _mm_unpacklo_epi8(zero, result);            // (0, r) per pixel, 16-bit pairs
    const __m128i gb = _mm_unpacklo_epi8(shiftedG, shiftedB);      // (g, b) per pixel
    const __m128i planes = _mm_unpacklo_epi16(ar, gb);             // 0 r g b per pixel
    // Four opaque pixels take the channel values as they are (with alpha 255 either way).
    const __m128i alpha = _mm_set1_epi32(0xFF);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(px, alpha), alpha)) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(planes, alpha));
        return;
    }
    __m128i mixed = vl::MixFour(px, planes);
    if constexpr (!kShadow) mixed = _mm_or_si128(mixed, alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), mixed);
}

#if defined(VL_HAS_AVX2)
// The levels a * p + K of eight pixels truncated to integers: pixels 0..3 in the low
// half, 4..7 in the high half.
VL_AVX2 inline __m256i Levels8(double amp, __m256d p0, __m256d p1, __m256d K) {
    const __m256d a = _mm256_set1_pd(amp);
    const __m128i l0 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(a, p0), K));
    const __m128i l1 = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(a, p1), K));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(l0), l1, 1);
}
VL_AVX2 inline __m256i Fold16x16(__m256i k) {
    return _mm256_and_si256(_mm256_xor_si256(k, _mm256_srai_epi16(_mm256_slli_epi16(k, 7), 15)), _mm256_set1_epi16(255));
}
VL_AVX2 inline __m256i Div255x16(__m256i n) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(n, _mm256_set1_epi16(1)), _mm256_srli_epi16(n, 8)), 8);
}
// vl::MixFour's half: 16-bit input p16 and result s16 of two pixels per 128 bits.
VL_AVX2 inline __m256i MixHalf16(__m256i p16, __m256i s16) {
    const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(p16, 0), 0);
    return _mm256_add_epi16(Div255x16(_mm256_mullo_epi16(s16, a)),
                            Div255x16(_mm256_mullo_epi16(p16, _mm256_sub_epi16(_mm256_set1_epi16(255), a))));
}

// ShadeFour eight pixels at a time, over the first multiple of eight of count pixels
// (returned): each 128-bit half does what ShadeFour does for its four pixels. Shadow
// only with its brightness in 16 bits.
template <bool kShadow>
VL_AVX2 int32_t ShadeEights(const Setup& s, const double* P, const uint8_t* in, uint8_t* out, int32_t count) {
    const __m256d scale = _mm256_set1_pd(1.0 / kPatternScale), K = _mm256_set1_pd(s.cycleOffset);
    const __m256i zero = _mm256_setzero_si256(), alpha = _mm256_set1_epi32(0xFF);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8, in += 32, out += 32) {
        const __m256d p0 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(P + i), scale)));
        const __m256d p1 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(P + i + 4), scale)));
        const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const bool opaque = _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(px, alpha), alpha)) == -1;
        __m256i bytes;
        if constexpr (kShadow) {
            const __m256i l = Levels8(s.ampRed, p0, p1, K);
            const __m256i f = _mm256_and_si256(_mm256_xor_si256(l, _mm256_srai_epi32(_mm256_slli_epi32(l, 23), 31)),
                                               _mm256_set1_epi32(255));
            const __m256i f16 = _mm256_packs_epi32(f, f);
            const __m256i pairs = _mm256_unpacklo_epi16(f16, f16);
            const __m256i b16 = _mm256_set1_epi16(static_cast<int16_t>(s.brightness));
            const __m256i lo = _mm256_add_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(px, zero), _mm256_unpacklo_epi32(pairs, pairs)), b16);
            const __m256i hi = _mm256_add_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(px, zero), _mm256_unpackhi_epi32(pairs, pairs)), b16);
            bytes = _mm256_packus_epi16(lo, hi);  // the alpha bytes are replaced below
        } else {
            const __m256i nine = _mm256_set1_epi32(511);
            const __m256i red = _mm256_and_si256(Levels8(s.ampRed, p0, p1, K), nine);
            const __m256i green = _mm256_and_si256(Levels8(s.ampGreen, p0, p1, K), nine);
            const __m256i blue = _mm256_and_si256(Levels8(s.ampBlue, p0, p1, K), nine);
            const __m256i rg = Fold16x16(_mm256_packs_epi32(red, green));
            const __m256i bb = Fold16x16(_mm256_packs_epi32(blue, zero));
            const __m256i result = _mm256_packus_epi16(rg, bb);  // per half: r0..r3 g0..g3 b0..b3 0..0
            const __m256i ar = _mm256_unpacklo_epi8(zero, result);
            const __m256i gb = _mm256_unpacklo_epi8(_mm256_srli_si256(result, 4), _mm256_srli_si256(result, 8));
            bytes = _mm256_unpacklo_epi16(ar, gb);  // 0 r g b per pixel
        }
        if (opaque) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_or_si256(bytes, alpha));
            continue;
        }
        const __m256i lo = MixHalf16(_mm256_unpacklo_epi8(px, zero), _mm256_unpacklo_epi8(bytes, zero));
        const __m256i hi = MixHalf16(_mm256_unpackhi_epi8(px, zero), _mm256_unpackhi_epi8(bytes, zero));
        __m256i mixed = _mm256_or_si256(_mm256_andnot_si256(alpha, _mm256_packus_epi16(lo, hi)), _mm256_and_si256(alpha, px));
        if constexpr (!kShadow) mixed = _mm256_or_si256(mixed, alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), mixed);
    }
    return i;
}
#endif

// What one frame's shading reads besides the pattern.
struct Pass {
    const vl::Frame& f;
    const Setup& s;
    bool readAhead;   // pixels of a row may be read before earlier ones are written
    bool avx2;        // the eight-pixel forms run
    double* scratch;  // a row of P, for patterns given as a function
};

// Shades columns [x0, x0 + n) of row y with P(i) of column x0 + i (P a function, or an
// array of the row's values). Each pixel is read just before it is written, as in plain
// row order; rows wholly inside the input buffer are read directly, and four pixels at a
// time where reading four before writing them cannot see a pixel this row writes
// (readAhead).
template <bool kShadow, bool kBoundedLevel, typename PatternFn>
MORSEL_INLINE void ShadeRow(const Pass& pass, int32_t y, int32_t x0, int32_t n, PatternFn&& P) {
    const vl::Frame& f = pass.f;
    const Setup& s = pass.s;
    constexpr bool kArray = std::is_pointer_v<std::decay_t<PatternFn>>;
    auto at = [&](int32_t i) -> double {
        if constexpr (kArray) return P[i];
        else return P(i);
    };
    uint8_t* out = f.out + static_cast<int64_t>(y) * f.outRowbytes + 4 * static_cast<int64_t>(x0);
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes + 4 * static_cast<int64_t>(x0);
    if (rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(n) <= f.inBytes) {
        const uint8_t* in = f.in + rowStart;
        int32_t i = 0;
        if (kBoundedLevel && pass.readAhead) {
            const double* rowP = pass.scratch;
            if constexpr (kArray) rowP = P;
            else for (int32_t k = 0; k < n; ++k) pass.scratch[k] = P(k);
#if defined(VL_HAS_AVX2)
            if (pass.avx2 && (!kShadow || s.brightnessIn16Bits)) {
                i = ShadeEights<kShadow>(s, rowP, in, out, n);
                in += 4 * static_cast<int64_t>(i);
                out += 4 * static_cast<int64_t>(i);
            }
#endif
            for (; i + 4 <= n; i += 4, in += 16, out += 16) ShadeFour<kShadow>(s, rowP + i, in, out);
            for (; i < n; ++i, in += 4, out += 4)
                ShadePixel<kShadow, kBoundedLevel>(s, rowP[i], in[0], in[1], in[2], in[3], out);
            return;
        }
        for (; i < n; ++i, in += 4, out += 4)
            ShadePixel<kShadow, kBoundedLevel>(s, at(i), in[0], in[1], in[2], in[3], out);
    } else {
        for (int32_t i = 0; i < n; ++i, out += 4) {
            const vl::Pixel px = vl::ReadInput(f, x0 + i, y);
            ShadePixel<kShadow, kBoundedLevel>(s, at(i), px.a, px.r, px.g, px.b, out);
        }
    }
}

}  // namespace morsel
