// "Radial Shift", "Zoom Shift" and "LSD Shift": the pixel averaged with samples turned
// by +-I degrees about the middle, moved +-I along its radius, or both.
#include <algorithm>

#include "fast.h"
#include "polar_shift_pairs.h"
#include "polar_shift_quads.h"

namespace smokel {
namespace {

// One direction of the polar shifts: the angle's cosine and sine, in double.
struct Direction {
    double cos, sin;
};
inline Direction Turn(float degrees) {
    const double a = static_cast<double>(degrees) * vl::kPi314 / 180.0;
    return Direction{std::cos(a), std::sin(a)};
}
inline int32_t PolarIndex(const Pass& s, const Direction& d, float r) {
    return s.in.Index(WrapAdd(ToInt(d.cos * r), s.cx), WrapAdd(ToInt(d.sin * r), s.cy));
}

// The pixel averaged with N samples, whose clamped indices the mode computes once per
// pixel for all three channels.
template <int N>
inline void StoreAverage(uint8_t* out, const vl::Pixel& p, const Sampler& in, const int32_t (&idx)[N]) {
    int32_t sum[3] = {p.r, p.g, p.b};
    for (int t = 0; t < N; ++t) {
        const Rgb v = in.Load(idx[t]);
        for (int c = 0; c < 3; ++c) sum[c] += v.v[c];
    }
    Store(out, p, sum[0] / (N + 1), sum[1] / (N + 1), sum[2] / (N + 1));
}

// One pixel the direct way, from its angle theta (degrees) and distance d.
template <int M>
inline void ShiftPixel(const Pass& s, double theta, double d, const vl::Pixel& p, uint8_t* out) {
    const double I = s.intensity;
    if constexpr (M == kRadialShift) {
        const Direction ap = Turn(static_cast<float>(theta + I)), am = Turn(static_cast<float>(theta - I));
        const float r = static_cast<float>(d);
        const int32_t idx[2] = {PolarIndex(s, ap, r), PolarIndex(s, am, r)};
        StoreAverage(out, p, s.in, idx);
    } else if constexpr (M == kZoomShift) {
        const Direction a = Turn(static_cast<float>(theta));
        const float rp = static_cast<float>(d + I), rm = static_cast<float>(d - I);
        const int32_t idx[2] = {PolarIndex(s, a, rp), PolarIndex(s, a, rm)};
        StoreAverage(out, p, s.in, idx);
    } else {
        const Direction ap = Turn(static_cast<float>(theta + I)), am = Turn(static_cast<float>(theta - I));
        const float rp = static_cast<float>(d + I), rm = static_cast<float>(d - I);
        const int32_t idx[4] = {PolarIndex(s, ap, rp), PolarIndex(s, am, rm), PolarIndex(s, ap, rm),
                                PolarIndex(s, am, rp)};
        StoreAverage(out, p, s.in, idx);
    }
}

// Frames beyond the tables: every pixel's angle and distance from the helpers.
template <int M>
void RenderPolarShiftDirect(const vl::Frame& frame, const Pass& s) {
    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        ShiftPixel<M>(s, Angle(s, x, y), std::sqrt(static_cast<double>(SquaredDistance(s, x, y))), p, out);
    });
}

bool PolarTablesFit(const vl::Frame& f, const Pass& s) {
    return f.cols <= kMaxColumns && f.height <= kMaxRows && s.cx >= 0 && s.cx <= kMaxColumns;
}

// Calls row(y) for every row, in pairs about the middle, with atanRow and rootRow
// filled: about the integer middle the pixel's angle takes atan(|dy| / |dx|) in all
// four quadrants, and its distance depends on |dx| and |dy| alone, so rows cy - b and
// cy + b share one table over a = |dx|.
template <typename RowFn>
void ForEachRowPair(const vl::Frame& f, const Pass& s, PolarShiftScratch& t, RowFn&& row) {
    if (f.cols <= 0 || f.height <= 0) return;
    const int32_t cx = s.cx, cy = s.cy;
    const int32_t aLo = cx <= f.cols - 1 ? 0 : cx - (f.cols - 1);
    const int32_t aHi = cx <= f.cols - 1 ? std::max(cx, f.cols - 1 - cx) : cx;
    const int32_t bHi = std::max(cy, f.height - 1 - cy);
    for (int32_t b = 0; b <= bHi; ++b) {
        const double bd = b;
        for (int32_t a = aLo; a <= aHi; ++a) {
            t.atanRow[a] = std::atan(bd / static_cast<double>(a));
            t.rootRow[a] = std::sqrt(static_cast<double>(a * a + b * b));
        }
        if (cy + b < f.height) row(cy + b);
        if (b > 0 && cy - b >= 0) row(cy - b);
    }
}

// The pixel's angle in degrees from A = atan(|dy| / |dx|), quadrant by quadrant as the
// angle helper forms it (its offsets 3.14 and 6.28, t rounded to a float).
inline double AngleFrom(int32_t dx, int32_t dy, double A) {
    double t;
    if (dy < 0)
        t = dx < 0 ? A + vl::kPi314 : vl::kTwoPi628 - A;
    else
        t = dx > 0 ? A : vl::kPi314 - A;
    return static_cast<double>(static_cast<float>(t)) * 180.0 / vl::kPi314;
}

inline double Radians(float degrees) { return static_cast<double>(degrees) * vl::kPi314 / 180.0; }

// Average of the pixel and the N taps of tapIndex, for one row.
template <int N, bool kWhole>
void EmitAverageRow(const vl::Frame& f, const Sampler& in, const PolarShiftScratch& t, int32_t y) {
    ForRow(f, y, [&](int32_t x, vl::Pixel p, uint8_t* out) {
        if constexpr (kWhole) {
            uint64_t taps = 0;
            for (int k = 0; k < N; ++k) taps += in.Packed(t.tapIndex[k][x]);
            Store(out, p, (p.r + LaneR(taps)) / (N + 1), (p.g + LaneG(taps)) / (N + 1),
                  (p.b + LaneB(taps)) / (N + 1));
        } else {
            int32_t sum[3] = {p.r, p.g, p.b};
            for (int k = 0; k < N; ++k) {
                const Rgb v = in.Load(t.tapIndex[k][x]);
                for (int c = 0; c < 3; ++c) sum[c] += v.v[c];
            }
            Store(out, p, sum[0] / (N + 1), sum[1] / (N + 1), sum[2] / (N + 1));
        }
    });
}

// Frames the direction path does not take: per row, first every pixel's tap indices
// (the library calls run back to back), then the gathers.
template <int M, bool kWhole>
void RenderPolarShiftRows(const vl::Frame& f, const Pass& s, PolarShiftScratch& t) {
    constexpr int N = M == kLsdShift ? 4 : 2;
    const double I = s.intensity;
    // The taps' lines are fetched while the row's angles are computed, so that the
    // gathers after it find them in the cache.
    auto Tap = [&](int k, int32_t x, int32_t index) {
        t.tapIndex[k][x] = index;
        if constexpr (kWhole) __builtin_prefetch(s.in.in + static_cast<int64_t>(index) * 4);
    };
    // Per row, first the turned angles in radians and the radii (divisions that
    // pipeline across pixels), then the library calls back to back.
    ForEachRowPair(f, s, t, [&](int32_t y) {
        const int32_t dy = y - s.cy;
        for (int32_t x = 0; x < f.cols; ++x) {
            const int32_t dx = x - s.cx;
            const int32_t a = dx < 0 ? -dx : dx;
            const double theta = AngleFrom(dx, dy, t.atanRow[a]);
            const double d = t.rootRow[a];
            if constexpr (M == kZoomShift) {
                t.turn[0][x] = Radians(static_cast<float>(theta));
                t.radius[0][x] = static_cast<float>(d + I);
                t.radius[1][x] = static_cast<float>(d - I);
            } else {
                t.turn[0][x] = Radians(static_cast<float>(theta + I));
                t.turn[1][x] = Radians(static_cast<float>(theta - I));
                if constexpr (M == kRadialShift) {
                    t.radius[0][x] = static_cast<float>(d);
                } else {
                    t.radius[0][x] = static_cast<float>(d + I);
                    t.radius[1][x] = static_cast<float>(d - I);
                }
            }
        }
        for (int32_t x = 0; x < f.cols; ++x) {
            if constexpr (M == kZoomShift) {
                const Direction dir{std::cos(t.turn[0][x]), std::sin(t.turn[0][x])};
                Tap(0, x, PolarIndex(s, dir, t.radius[0][x]));
                Tap(1, x, PolarIndex(s, dir, t.radius[1][x]));
            } else {
                const Direction ap{std::cos(t.turn[0][x]), std::sin(t.turn[0][x])};
                const Direction am{std::cos(t.turn[1][x]), std::sin(t.turn[1][x])};
                if constexpr (M == kRadialShift) {
                    const float r = t.radius[0][x];
                    Tap(0, x, PolarIndex(s, ap, r));
                    Tap(1, x, PolarIndex(s, am, r));
                } else {
                    const float rp = t.radius[0][x], rm = t.radius[1][x];
                    Tap(0, x, PolarIndex(s, ap, rp));
                    Tap(1, x, PolarIndex(s, am, rm));
                    Tap(2, x, PolarIndex(s, ap, rm));
                    Tap(3, x, PolarIndex(s, am, rp));
                }
            }
        }
        EmitAverageRow<N, kWhole>(f, s.in, t, y);
    });
}

// Per row pair the arctangents and radii, per quadrant the turned angles and their
// directions, then the quadrant's row.
template <int M>
void RenderPolarShiftByDirection(const vl::Frame& f, const Pass& s, PolarShiftScratch& t, bool avx2) {
    const Sampler& in = s.in;
    const double I = s.intensity;
    const int32_t cx = s.cx, cy = s.cy;
    const int32_t aLeft = cx, aRight = f.cols - 1 - cx;  // |dx| on either side
    const int32_t bBelow = f.height - 1 - cy, bAbove = cy;
    const int32_t aMax = std::max(aLeft, aRight), bMax = std::max(bBelow, bAbove);
    const TapFrame taps{_mm_set1_epi32(WrapAdd(cx, WrapMul(cy, in.w))), _mm_set1_epi32(1 | in.w << 16),
                        _mm_set1_epi32(in.end - 1), _mm_set1_epi32(in.last)};
#if !defined(VL_HAS_AVX2)
    (void)avx2;
#endif
    for (int32_t a = 0; a <= aMax; ++a) t.across[a] = a;
    for (int32_t b = 0; b <= bMax; ++b) {
        // A = atan(b / a), the library's or an estimate that rounds alike in every quadrant.
        vl::PointAngleAtans(static_cast<double>(b), t.across, t.atans, aMax + 1);
        // The radii, shared by the four quadrants, two a at a time (the roots and sums in
        // double, rounded to floats; one a past aMax is formed and not used).
#if defined(VL_HAS_AVX2)
        if (avx2)
            ShiftRadiiQuads<M>(t, b, aMax, I);
        else
#endif
        {
            const __m128i bb = _mm_set1_epi32(b * b), step = _mm_set1_epi32(2);
            const __m128d vI = _mm_set1_pd(I);
            auto Float = [](__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
            auto Twice = [](double* out, __m128d v) {
                _mm_storeu_pd(out, _mm_unpacklo_pd(v, v));
                _mm_storeu_pd(out + 2, _mm_unpackhi_pd(v, v));
            };
            __m128i av = _mm_setr_epi32(0, 1, 0, 0);
            for (int32_t a = 0; a <= aMax; a += 2, av = _mm_add_epi32(av, step)) {
                // a * a as the low halves of 32 x 32-bit products: a < 2^15 here.
                const __m128i aa = _mm_shuffle_epi32(_mm_mul_epu32(_mm_shuffle_epi32(av, _MM_SHUFFLE(1, 1, 0, 0)),
                                                                   _mm_shuffle_epi32(av, _MM_SHUFFLE(1, 1, 0, 0))),
                                                     _MM_SHUFFLE(3, 3, 2, 0));
                const __m128d d = _mm_sqrt_pd(_mm_cvtepi32_pd(_mm_add_epi32(aa, bb)));
                if constexpr (M == kRadialShift) {
                    Twice(t.radii[0] + 2 * a, Float(d));
                } else {
                    Twice(t.radii[0] + 2 * a, Float(_mm_add_pd(d, vI)));
                    Twice(t.radii[1] + 2 * a, Float(_mm_sub_pd(d, vI)));
                }
            }
        }
        for (int q = 0; q < 4; ++q) {
            const bool below = q < 2;
            if (below ? b > bBelow : (b == 0 || b > bAbove)) continue;
            const bool right = q == 0 || q == 3;
            const int32_t aLo = (q == 0 || q == 2 || b == 0) ? 1 : 0;  // the middle itself apart
            const int32_t aHi = right ? aRight : aLeft;
            if (aHi < aLo) continue;
#if defined(VL_HAS_AVX2)
            if (avx2) {
                ShiftTurnsQuads<M>(t, q, aLo, aHi + 1, I);
                NearDirectionsQuads<M>(t, aLo, aHi);
            } else
#endif
            {
                // The turned angles in radians two at a time: t from A by quadrant, rounded
                // to a float, in degrees, turned by I, rounded again, back in radians.
                const __m128d offset = _mm_set1_pd(q == 0 ? 0.0 : (q == 3 ? vl::kTwoPi628 : vl::kPi314));
                const __m128d c180 = _mm_set1_pd(180.0), c314 = _mm_set1_pd(vl::kPi314), vI = _mm_set1_pd(I);
                auto Round = [](__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
                auto ToRadians = [&](__m128d degrees) { return _mm_div_pd(_mm_mul_pd(Round(degrees), c314), c180); };
                for (int32_t a = aLo; a <= aHi; a += 2) {
                    const __m128d A = _mm_loadu_pd(t.atans + a);  // the lane past aHi is unused
                    const __m128d th = q == 0 ? A : (q == 2 ? _mm_add_pd(A, offset) : _mm_sub_pd(offset, A));
                    const __m128d theta = _mm_div_pd(_mm_mul_pd(Round(th), c180), c314);
                    if constexpr (M == kZoomShift) {
                        _mm_storeu_pd(t.turns[0] + a, ToRadians(theta));
                    } else {
                        _mm_storeu_pd(t.turns[0] + a, ToRadians(_mm_add_pd(theta, vI)));
                        _mm_storeu_pd(t.turns[1] + a, ToRadians(_mm_sub_pd(theta, vI)));
                    }
                }
                NearDirections<M>(t, aLo, aHi);
            }

            // The quadrant's row: x = cx + a to the right, cx - a to the left.
            const int32_t y = below ? cy + b : cy - b;
#if defined(VL_HAS_AVX2)
            if (avx2) {
                if (right)
                    ShiftQuadrantRowQuads<M, 1>(f, taps, t, y, cx + aLo, aLo, aHi);
                else
                    ShiftQuadrantRowQuads<M, -1>(f, taps, t, y, cx - aLo, aLo, aHi);
                continue;
            }
#endif
            if (right)
                ShiftQuadrantRow<M, 1>(f, taps, t, y, cx + aLo, aLo, aHi);
            else
                ShiftQuadrantRow<M, -1>(f, taps, t, y, cx - aLo, aLo, aHi);
        }
    }
}

template <int M>
void RenderMode(EffectInstance& inst, const vl::Frame& f, const Pass& s) {
    PolarShiftScratch& t = inst.scratch.polarShift;
    if (DirectionPathFits(f, s, PolarTablesFit(f, s))) {
        RenderPolarShiftByDirection<M>(f, s, t, inst.avx2);
        // The middle pixel, whose angle is not a number: taken the direct way.
        if (s.cy < f.height)
            ShiftPixel<M>(s, Angle(s, s.cx, s.cy), 0.0, vl::ReadInput(f, s.cx, s.cy), vl::OutputPixel(f, s.cx, s.cy));
        return;
    }
    if (!PolarTablesFit(f, s)) return RenderPolarShiftDirect<M>(f, s);
    return s.in.Whole() ? RenderPolarShiftRows<M, true>(f, s, t) : RenderPolarShiftRows<M, false>(f, s, t);
}

}  // namespace

void RenderPolarShift(EffectInstance& inst, const vl::Frame& f, const Pass& s) {
    switch (s.mode) {
        case kRadialShift: return RenderMode<kRadialShift>(inst, f, s);
        case kZoomShift: return RenderMode<kZoomShift>(inst, f, s);
        default: return RenderMode<kLsdShift>(inst, f, s);
    }
}

}  // namespace smokel
