// "Edge Tool", tabled path: a row's mask from its offsets, and the store that gives the
// pixels outside the shape the colour.
#include <algorithm>
#include <cmath>
#include <limits>
#include <emmintrin.h>

#include "mix_simd.h"  // vl::MixByte
#include "row_stages.h"

namespace rimkit {
namespace {

// The store without a division: the colour (coloured) or the input over the input by
// the input alpha; alpha 0 where coloured.
inline void StoreMixed(uint8_t* out, const uint8_t in[4], bool coloured, const uint8_t K[3]) {
    const uint32_t a = in[0];
    out[0] = static_cast<uint8_t>(coloured ? 0 : a);
    for (int c = 0; c < 3; ++c) out[1 + c] = vl::MixByte(coloured ? K[c] : in[1 + c], a, in[1 + c]);
}

// Offsets beyond this (px) skip the circle's shortcut: its margin of one pixel is then
// far above the rounding of the bounds.
constexpr float kModerateOffset = 1e6f;

// floor(v / 255) = (v x kDiv255Magic) >> 23 for 0 <= v <= 255 x 255: 2^23 / 255 rounded up.
constexpr uint32_t kDiv255Magic = 0x8081;

}  // namespace

template <bool Circular>
void CompositeRow(const vl::Frame& f, const RenderSetup& s, const ColumnBuffers& columns, int32_t y, const float* e) {
    const int32_t cols = f.cols;
    uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    const bool rowInside = rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(cols) <= f.inBytes;
    const int32_t dcy = WrapSub(y, s.cy), dc2y = WrapMul(dcy, dcy);
    const double yd = y, restY = WrapSub(s.H, y), ox = s.ox, oy = s.oy, mx = s.mx, my = s.my, rad = s.rad;
    const bool invert = s.invert;
    const int32_t* dc2 = columns.dc2;
    const double* columnX = columns.x;
    const double* columnRest = columns.restD;
    auto coloured = [&](int32_t x) {
        const double ex = e[x];
        bool k;
        if constexpr (Circular) {
            k = std::sqrt(static_cast<double>(WrapAdd(dc2[x], dc2y))) - ex > rad;
        } else {
            k = (columnX[x] - ex - ox < mx) | (yd - ex - oy < my) | (columnRest[x] - ex + ox < mx) |
                (restY - ex + oy < my);
        }
        return k != invert;
    };

    if (!rowInside) {
        for (int32_t x = 0; x < cols; ++x) {
            const vl::Pixel p = vl::ReadInput(f, x, y);
            const uint8_t in[4] = {static_cast<uint8_t>(p.a), static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g),
                                   static_cast<uint8_t>(p.b)};
            StoreMixed(outRow + 4 * x, in, coloured(x), s.K);
        }
        return;
    }
    const uint8_t* inRow = f.in + rowStart;
    int32_t x = 0;
    {
        // Four pixels at a time: the mask by the same double comparisons, two columns per
        // register, then the alpha mix of the chosen bytes.
        const __m128d vox = _mm_set1_pd(ox), voy = _mm_set1_pd(oy), vmx = _mm_set1_pd(mx), vmy = _mm_set1_pd(my);
        const __m128d vyd = _mm_set1_pd(yd), vry = _mm_set1_pd(restY), vrad = _mm_set1_pd(rad);
        const __m128i vdc2y = _mm_set1_epi32(dc2y);
        // Circle: where the squared distance is beyond (rad + max e + 1)^2 or within
        // (rad + min e - 1)^2 the comparison is decided without the root (a wrapped
        // negative square counts as inside, as its NaN root does).
        __m128d vout2 = _mm_set1_pd(std::numeric_limits<double>::infinity());
        __m128d vin2 = _mm_set1_pd(-std::numeric_limits<double>::infinity());
        if constexpr (Circular) {
            if (cols >= 4) {
                const __m128 limit = _mm_set1_ps(kModerateOffset), sign = _mm_set1_ps(-0.0f);
                __m128 lo = _mm_loadu_ps(e), hi = lo, moderate = _mm_castsi128_ps(_mm_set1_epi32(-1));
                int32_t i = 0;
                for (; i + 4 <= cols; i += 4) {
                    const __m128 v = _mm_loadu_ps(e + i);
                    lo = _mm_min_ps(lo, v);
                    hi = _mm_max_ps(hi, v);
                    moderate = _mm_and_ps(moderate, _mm_cmple_ps(_mm_andnot_ps(sign, v), limit));  // NaN: false
                }
                for (; i < cols; ++i) {
                    const __m128 v = _mm_set1_ps(e[i]);
                    lo = _mm_min_ps(lo, v);
                    hi = _mm_max_ps(hi, v);
                    moderate = _mm_and_ps(moderate, _mm_cmple_ps(_mm_andnot_ps(sign, v), limit));
                }
                if (_mm_movemask_ps(moderate) == 15) {
                    float l[4], h[4];
                    _mm_storeu_ps(l, lo);
                    _mm_storeu_ps(h, hi);
                    const double emin = std::min(std::min(l[0], l[1]), std::min(l[2], l[3]));
                    const double emax = std::max(std::max(h[0], h[1]), std::max(h[2], h[3]));
                    const double outer = rad + emax + 1, inner = rad + emin - 1;
                    if (outer >= 0) vout2 = _mm_set1_pd(outer * outer);
                    if (inner > 0) vin2 = _mm_set1_pd(inner * inner);
                }
            }
        }
        auto outside = [&](int32_t at, __m128d ex) {
            if constexpr (Circular) {
                const __m128i d2 = _mm_add_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dc2 + at)), vdc2y);
                const __m128d d = _mm_cvtepi32_pd(d2);
                const __m128d surelyOut = _mm_cmpgt_pd(d, vout2);
                if (_mm_movemask_pd(_mm_or_pd(surelyOut, _mm_cmplt_pd(d, vin2))) == 3) return surelyOut;
                return _mm_cmpgt_pd(_mm_sub_pd(_mm_sqrt_pd(d), ex), vrad);
            } else {
                const __m128d left = _mm_cmplt_pd(_mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(columnX + at), ex), vox), vmx);
                const __m128d top = _mm_cmplt_pd(_mm_sub_pd(_mm_sub_pd(vyd, ex), voy), vmy);
                const __m128d right = _mm_cmplt_pd(_mm_add_pd(_mm_sub_pd(_mm_loadu_pd(columnRest + at), ex), vox), vmx);
                const __m128d bottom = _mm_cmplt_pd(_mm_add_pd(_mm_sub_pd(vry, ex), voy), vmy);
                return _mm_or_pd(_mm_or_pd(left, top), _mm_or_pd(right, bottom));
            }
        };
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
        const __m128i flip = invert ? _mm_set1_epi32(-1) : zero;
        const __m128i colour = _mm_set_epi16(s.K[2], s.K[1], s.K[0], 0, s.K[2], s.K[1], s.K[0], 0);
        const __m128i alphaLane = _mm_set_epi16(0, 0, 0, -1, 0, 0, 0, -1);
        // The alpha mix with the colour chosen in 16-bit lanes (alpha, red, green, blue per
        // pixel) where the mask m is all ones; v / 255 = (v x kDiv255Magic) >> 23 for every
        // v up to 255 x 255, which takes fewer steps than vl::MixFour's form.
        const __m128i magic = _mm_set1_epi16(static_cast<int16_t>(kDiv255Magic));
        auto div255 = [&](__m128i v) { return _mm_srli_epi16(_mm_mulhi_epu16(v, magic), 7); };
        auto half = [&](__m128i in, __m128i m) {
            const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(in, 0x00), 0x00);
            const __m128i chosen = _mm_or_si128(_mm_and_si128(colour, m), _mm_andnot_si128(m, in));
            const __m128i mixed = _mm_add_epi16(div255(_mm_mullo_epi16(chosen, a)),
                                                div255(_mm_mullo_epi16(in, _mm_sub_epi16(full, a))));
            const __m128i alpha = _mm_andnot_si128(m, in);
            return _mm_or_si128(_mm_andnot_si128(alphaLane, mixed), _mm_and_si128(alphaLane, alpha));
        };
        for (; x + 4 <= cols; x += 4) {
            const __m128 e4 = _mm_loadu_ps(e + x);
            const __m128d k01 = outside(x, _mm_cvtps_pd(e4));
            const __m128d k23 = outside(x + 2, _mm_cvtps_pd(_mm_movehl_ps(e4, e4)));
            // One 32-bit mask per pixel, then one per 16-bit lane of each pixel.
            const __m128i m = _mm_xor_si128(
                _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(k01), _mm_castpd_ps(k23), _MM_SHUFFLE(2, 0, 2, 0))), flip);
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inRow + 4 * x));
            const __m128i lo = half(_mm_unpacklo_epi8(px, zero), _mm_unpacklo_epi32(m, m));
            const __m128i hi = half(_mm_unpackhi_epi8(px, zero), _mm_unpackhi_epi32(m, m));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + 4 * x), _mm_packus_epi16(lo, hi));
        }
    }
    for (; x < cols; ++x) StoreMixed(outRow + 4 * x, inRow + 4 * x, coloured(x), s.K);
}

template void CompositeRow<false>(const vl::Frame&, const RenderSetup&, const ColumnBuffers&, int32_t, const float*);
template void CompositeRow<true>(const vl::Frame&, const RenderSetup&, const ColumnBuffers&, int32_t, const float*);

}  // namespace rimkit
