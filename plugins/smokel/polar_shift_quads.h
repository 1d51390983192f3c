// The polar shifts by direction with AVX2: the same operations as the two-pixel forms
// of polar_shift_pairs.h, lane for lane, four pixels or four directions at a time.
#pragma once

#include "polar_shift_pairs.h"

#if defined(VL_HAS_AVX2)
namespace smokel {
// The radii of a row pair (as in RenderPolarShiftByDirection) four a at a time with
// AVX2; up to three a past aMax are formed and not used.
template <int M>
VL_AVX2 void ShiftRadiiQuads(PolarShiftScratch& t, int32_t b, int32_t aMax, double I) {
    const __m128i bb = _mm_set1_epi32(b * b), step = _mm_set1_epi32(4);
    const __m256d vI = _mm256_set1_pd(I);
    auto Twice = [](double* out, __m256d v) VL_AVX2 {
        const __m256d f = _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
        _mm256_storeu_pd(out, _mm256_permute4x64_pd(f, _MM_SHUFFLE(1, 1, 0, 0)));
        _mm256_storeu_pd(out + 4, _mm256_permute4x64_pd(f, _MM_SHUFFLE(3, 3, 2, 2)));
    };
    __m128i av = _mm_setr_epi32(0, 1, 2, 3);
    for (int32_t a = 0; a <= aMax; a += 4, av = _mm_add_epi32(av, step)) {
        // a * a < 2^27 here.
        const __m256d d = _mm256_sqrt_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_mullo_epi32(av, av), bb)));
        if constexpr (M == kRadialShift) {
            Twice(t.radii[0] + 2 * a, d);
        } else {
            Twice(t.radii[0] + 2 * a, _mm256_add_pd(d, vI));
            Twice(t.radii[1] + 2 * a, _mm256_sub_pd(d, vI));
        }
    }
}

// The turned angles in radians of a = k0 .. k1 - 1 in quadrant q (the same operations
// as RenderPolarShiftByDirection's pairs) four at a time with AVX2, into turns; up to
// three past k1 are formed and not used.
template <int M>
VL_AVX2 void ShiftTurnsQuads(PolarShiftScratch& t, int q, int32_t k0, int32_t k1, double I) {
    const __m256d offset = _mm256_set1_pd(q == 0 ? 0.0 : (q == 3 ? vl::kTwoPi628 : vl::kPi314));
    const __m256d c180 = _mm256_set1_pd(180.0), c314 = _mm256_set1_pd(vl::kPi314), vI = _mm256_set1_pd(I);
    // Rounded to a float, in degrees times 3.14 / 180.
    auto ToRadians = [&](double* out, __m256d degrees) VL_AVX2 {
        _mm256_storeu_pd(out, _mm256_div_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(degrees)), c314), c180));
    };
    for (int32_t k = k0; k < k1; k += 4) {
        const __m256d A = _mm256_loadu_pd(t.atans + k);
        const __m256d placed = q == 0 ? A : (q == 2 ? _mm256_add_pd(A, offset) : _mm256_sub_pd(offset, A));
        const __m256d theta = _mm256_div_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(placed)), c180), c314);
        if constexpr (M == kZoomShift) {
            ToRadians(t.turns[0] + k, theta);
        } else {
            ToRadians(t.turns[0] + k, _mm256_add_pd(theta, vI));
            ToRadians(t.turns[1] + k, _mm256_sub_pd(theta, vI));
        }
    }
}

// The clamped indices of four pixels' two taps each, from the (x, y) offsets of
// pixels m0 to m3 (as TapIndices, eight lanes), returned tap by tap: order puts the
// multiply-add's lanes (m0 m2 | m1 m3, two taps each) so.
VL_AVX2 inline __m256i QuadTapIndices(__m256i rowPixels, __m256i middle, __m256i endLess1, __m256i last,
                                             __m256i order, __m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    const __m256i u = _mm256_set_m128i(m1, m0), v = _mm256_set_m128i(m3, m2);
    __m256i i = _mm256_add_epi32(_mm256_madd_epi16(_mm256_packs_epi32(u, v), rowPixels), middle);
    i = _mm256_max_epi32(i, _mm256_setzero_si256());
    i = _mm256_blendv_epi8(i, last, _mm256_cmpgt_epi32(i, endLess1));
    return _mm256_permutevar8x32_epi32(i, order);
}

// Tap t of four pixels (indices idx[4 t] on), one byte per lane widened to 16 bits.
VL_AVX2 inline __m256i QuadTap(const uint8_t* in, const int32_t* idx, int t) {
    auto Load = [&](int i) {
        int v;
        std::memcpy(&v, in + static_cast<int64_t>(idx[4 * t + i]) * 4, 4);
        return v;
    };
    return _mm256_cvtepu8_epi16(_mm_setr_epi32(Load(0), Load(1), Load(2), Load(3)));
}

// ShiftQuadrantRow four pixels at a time with AVX2 (the same operations lane for lane),
// for a from aLo on in whole quads; the pixels left over take the two-pixel form. The
// taps of quad j are stored tap by tap, each for the quad's four pixels in memory order.
template <int M, int Step>
VL_AVX2 void ShiftQuadrantRowQuads(const vl::Frame& f, const TapFrame& c, PolarShiftScratch& t, int32_t y,
                                   int32_t x0, int32_t aLo, int32_t aHi) {
    constexpr int S = DirStride<M>();
    constexpr int N = M == kLsdShift ? 4 : 2;
    const uint8_t* const in = f.in;
    const int32_t quads = (aHi - aLo + 1) / 4;
    const double* r0 = t.radii[0];
    const double* r1 = t.radii[1];
    auto Dir = [&](int32_t a) { return t.dirs + static_cast<int64_t>(a) * S; };
    const __m256i rowPixels = _mm256_broadcastsi128_si256(c.rowPixels);
    const __m256i middle = _mm256_broadcastsi128_si256(c.middle);
    const __m256i endLess1 = _mm256_broadcastsi128_si256(c.endLess1);
    const __m256i last = _mm256_broadcastsi128_si256(c.last);
    const __m256i order = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
    for (int32_t j = 0; j < quads; ++j) {
        const int32_t a0 = aLo + 4 * j;
        int32_t* idx = t.taps + 4 * N * j;
        __m128i x01[4], x23[4];  // per pixel in memory order, taps 0-1 and 2-3
        for (int i = 0; i < 4; ++i) {
            const int32_t a = Step > 0 ? a0 + i : a0 + 3 - i;
            const double* d = Dir(a);
            if constexpr (M == kRadialShift) {
                const __m256d r = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(r0 + 2 * a));
                x01[i] = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_loadu_pd(d), r));
            } else {
                // (rp, rp, rm, rm)
                const __m256d rpm = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(r0 + 2 * a)),
                                                         _mm_loadu_pd(r1 + 2 * a), 1);
                if constexpr (M == kZoomShift) {
                    const __m256d D = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(d));
                    x01[i] = _mm256_cvttpd_epi32(_mm256_mul_pd(D, rpm));
                } else {
                    const __m256d D = _mm256_loadu_pd(d);
                    x01[i] = _mm256_cvttpd_epi32(_mm256_mul_pd(D, rpm));
                    x23[i] = _mm256_cvttpd_epi32(_mm256_mul_pd(D, _mm256_permute2f128_pd(rpm, rpm, 1)));
                }
            }
        }
        auto Indices = [&](const __m128i* m) VL_AVX2 {
            return QuadTapIndices(rowPixels, middle, endLess1, last, order, m[0], m[1], m[2], m[3]);
        };
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(idx), Indices(x01));
        if constexpr (N == 4) _mm256_storeu_si256(reinterpret_cast<__m256i*>(idx + 8), Indices(x23));
        // Zoom Shift's taps lie a few rows from the pixel, already in the cache; the
        // turned taps of the other two reach further (the quad's four taps of one kind
        // nearly always share a line).
        if constexpr (M != kZoomShift)
            for (int k = 0; k < N; ++k) __builtin_prefetch(in + static_cast<int64_t>(idx[4 * k]) * 4);
    }
    uint8_t* const outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    const bool inside = rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes;
    const __m256i alphaLanes = _mm256_set1_epi64x(255);
    const __m256i by255 = _mm256_set1_epi16(static_cast<short>(kBy255Mul));
    for (int32_t j = 0; j < quads; ++j) {
        const int32_t x = Step > 0 ? x0 + 4 * j : x0 - 4 * j - 3;  // the first pixel in memory
        const int32_t* idx = t.taps + 4 * N * j;
        __m128i self;
        if (inside) {
            self = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + rowStart + 4 * static_cast<int64_t>(x)));
        } else {
            int32_t v[4];
            for (int i = 0; i < 4; ++i) {
                const vl::Pixel px = vl::ReadInput(f, x + i, y);
                v[i] = px.a | px.r << 8 | px.g << 16 | px.b << 24;
            }
            self = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
        }
        const __m256i px = _mm256_cvtepu8_epi16(self);
        const __m256i taps01 = _mm256_add_epi16(QuadTap(in, idx, 0), QuadTap(in, idx, 1));
        __m256i value;
        if constexpr (N == 2) {
            const __m256i sum = _mm256_add_epi16(px, taps01);
            value = _mm256_srli_epi16(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(static_cast<short>(kThirdMul))), 1);
        } else {
            const __m256i taps23 = _mm256_add_epi16(QuadTap(in, idx, 2), QuadTap(in, idx, 3));
            const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(px, taps01), taps23);
            value = _mm256_srli_epi16(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(static_cast<short>(kFifthMul))), 2);
        }
        __m256i mixed;
        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(self, _mm_set1_epi8(-1))) & 0x1111) == 0x1111) {
            mixed = _mm256_or_si256(value, alphaLanes);
        } else {
            const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(px, 0), 0);
            value = _mm256_or_si256(_mm256_andnot_si256(alphaLanes, value), alphaLanes);
            const __m256i colour = _mm256_andnot_si256(alphaLanes, px);
            mixed = _mm256_add_epi16(
                _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(value, alpha), by255), 7),
                _mm256_srli_epi16(
                    _mm256_mulhi_epu16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_set1_epi16(255), alpha), colour),
                                       by255),
                    7));
        }
        // Pixels m0 m1 in the low half of each lane's bytes, m2 m3 in the other lane.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(mixed, _mm256_setzero_si256()),
                                                        _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + 4 * static_cast<int64_t>(x)),
                         _mm256_castsi256_si128(packed));
    }
    if (aLo + 4 * quads <= aHi)
        ShiftQuadrantRow<M, Step>(f, c, t, y, x0 + Step * 4 * quads, aLo + 4 * quads, aHi);
}

// TruncationSure of four lanes: all ones in the lanes that are.
VL_AVX2 inline __m256d TruncationSure4(__m256d v, __m256d r, __m256d eps) {
    const __m256d p = _mm256_mul_pd(v, r);
    const __m256d nearest = _mm256_round_pd(p, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256d distance = _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(p, nearest));
    return _mm256_or_pd(_mm256_cmp_pd(nearest, _mm256_setzero_pd(), _CMP_EQ_OQ),
                        _mm256_cmp_pd(distance, eps, _CMP_GT_OQ));
}

// Four radii from their doubled entries: (r0 r0 r1 r1) (r2 r2 r3 r3) -> (r0 r1 r2 r3).
VL_AVX2 inline __m256d Radii4(const double* twice) {
    const __m256d v = _mm256_unpacklo_pd(_mm256_loadu_pd(twice), _mm256_loadu_pd(twice + 4));
    return _mm256_permute4x64_pd(v, _MM_SHUFFLE(3, 1, 2, 0));
}

// NearDirections four a at a time with AVX2; up to three a past aHi are formed (their
// slots exist) and not used.
template <int M>
VL_AVX2 void NearDirectionsQuads(PolarShiftScratch& t, int32_t aLo, int32_t aHi) {
    constexpr int S = DirStride<M>();
    const __m256d margin = _mm256_set1_pd(vl::g_nearMargin), one = _mm256_set1_pd(1.0);
    const __m256d noSign = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX));
    for (int32_t a = aLo; a <= aHi; a += 4) {
        const __m256d r0 = Radii4(t.radii[0] + 2 * a), r1 = Radii4(t.radii[1] + 2 * a);
        const __m256d eps0 = _mm256_mul_pd(_mm256_add_pd(_mm256_and_pd(r0, noSign), one), margin);
        const __m256d eps1 = _mm256_mul_pd(_mm256_add_pd(_mm256_and_pd(r1, noSign), one), margin);
        auto Sure = [&](__m256d c, __m256d s) VL_AVX2 {
            __m256d sure = _mm256_and_pd(TruncationSure4(c, r0, eps0), TruncationSure4(s, r0, eps0));
            if constexpr (M != kRadialShift)
                sure = _mm256_and_pd(sure, _mm256_and_pd(TruncationSure4(c, r1, eps1), TruncationSure4(s, r1, eps1)));
            return _mm256_movemask_pd(sure);
        };
        __m256d c0, s0;
        vl::NearCosSin4(_mm256_loadu_pd(t.turns[0] + a), &c0, &s0);
        const int sure0 = Sure(c0, s0);
        double* d = t.dirs + static_cast<int64_t>(a) * S;
        int sure1 = 15;
        if constexpr (S == 4) {
            __m256d c1, s1;
            vl::NearCosSin4(_mm256_loadu_pd(t.turns[1] + a), &c1, &s1);
            sure1 = Sure(c1, s1);
            // Lanes (c0 s0 c1 s1) of each a, a after a.
            const __m256d lo0 = _mm256_unpacklo_pd(c0, s0), hi0 = _mm256_unpackhi_pd(c0, s0);
            const __m256d lo1 = _mm256_unpacklo_pd(c1, s1), hi1 = _mm256_unpackhi_pd(c1, s1);
            _mm256_storeu_pd(d, _mm256_permute2f128_pd(lo0, lo1, 0x20));
            _mm256_storeu_pd(d + 4, _mm256_permute2f128_pd(hi0, hi1, 0x20));
            _mm256_storeu_pd(d + 8, _mm256_permute2f128_pd(lo0, lo1, 0x31));
            _mm256_storeu_pd(d + 12, _mm256_permute2f128_pd(hi0, hi1, 0x31));
        } else {
            const __m256d lo = _mm256_unpacklo_pd(c0, s0), hi = _mm256_unpackhi_pd(c0, s0);
            _mm256_storeu_pd(d, _mm256_permute2f128_pd(lo, hi, 0x20));
            _mm256_storeu_pd(d + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
        }
        if ((sure0 & sure1) != 15)
            for (int lane = 0; lane < 4 && a + lane <= aHi; ++lane) {
                double* cs = d + lane * S;
                if (!(sure0 >> lane & 1)) {
                    cs[0] = std::cos(t.turns[0][a + lane]);
                    cs[1] = std::sin(t.turns[0][a + lane]);
                }
                if (S == 4 && !(sure1 >> lane & 1)) {
                    cs[2] = std::cos(t.turns[1][a + lane]);
                    cs[3] = std::sin(t.turns[1][a + lane]);
                }
            }
    }
}

}  // namespace smokel
#endif
