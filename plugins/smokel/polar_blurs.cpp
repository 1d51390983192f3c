// "Radial Blur", "Zoom Blur" and "Outburst Blur": the pixel plus 2n taps along the
// circle through it about the middle, along the ray from the middle, or both
// (n = trunc(I)), over 2 I + 1 or 4 I + 1.
//
// A pixel's taps depend on it only through its dist (the truncated distance from the
// middle) and its ang (the angle in 1024 steps), so on frames inside the tables every
// (ang, dist) pair's sum is formed once per frame and a pixel takes one entry. The sums
// are formed band by band of kBandDists dists, each band's pixels rendered before the
// next is formed, so the table stays the same size for every frame.
#include <algorithm>
#include <emmintrin.h>

#include "fast.h"
#include "mix_simd.h"

namespace smokel {
namespace {

// A packed sum's colour lanes as a table entry, and back.
inline void StoreEntry(uint8_t* entry, uint64_t sum) {
    const uint64_t colours = sum >> 16;
    std::memcpy(entry, &colours, 8);  // the next entry's first 2 bytes: written after
}
inline uint64_t LoadEntry(const uint8_t* entry) {
    uint64_t colours;
    std::memcpy(&colours, entry, 8);
    return colours << 16;  // the next entry's 2 bytes shift out
}

inline void AddTo(int32_t s[3], const Rgb& v) {
    for (int c = 0; c < 3; ++c) s[c] += v.v[c];
}

// Frames beyond the tables: the taps of every pixel counted one by one, the sum kept
// and reused while neighbouring pixels share (dist, ang) (along a circle, one step of
// ang covers dist / 163 pixels).
template <int M>
void RenderPolarBlurDirect(const vl::Frame& frame, const Pass& s, const TrigTables& trig, const uint8_t* quotient) {
    constexpr bool kRay = M == kZoomBlur || M == kOutburstBlur;
    constexpr bool kCircle = M == kRadialBlur || M == kOutburstBlur;
    const Sampler& in = s.in;
    const int32_t n = s.taps;
    const double cxd = s.cxf, cyd = s.cyf;
    int32_t lastDist = -1, lastAng = 0;
    int32_t taps[3] = {0, 0, 0};
    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        const int32_t dist = ToInt(std::sqrt(static_cast<double>(SquaredDistance(s, x, y))));
        const int32_t ang = ToInt(Angle(s, x, y) * kAngSteps / 360.0);
        if (dist != lastDist || ang != lastAng) {
            lastDist = dist;
            lastAng = ang;
            taps[0] = taps[1] = taps[2] = 0;
            const double distf = static_cast<float>(dist);
            const int32_t cc = ToInt(trig.CosAt(ang)), sc = ToInt(trig.SinAt(ang));
            for (int32_t j = -n; j < n; ++j) {
                if constexpr (kRay) {
                    const int32_t r = WrapAdd(dist, j);
                    AddTo(taps, in.At(WrapAdd(s.cx, WrapMul(r, cc) / kTrigScale), WrapAdd(s.cy, WrapMul(r, sc) / kTrigScale)));
                }
                if constexpr (kCircle) {
                    // Cos1024 * dist / 512 + cx, truncated after the middle is added.
                    const int32_t t = WrapAdd(ang, j);
                    AddTo(taps, in.At(ToInt(trig.CosAt(t) * distf / kTrigScale + cxd),
                                      ToInt(trig.SinAt(t) * distf / kTrigScale + cyd)));
                }
            }
        }
        Store(out, p, quotient[p.r + taps[0]], quotient[p.g + taps[1]], quotient[p.b + taps[2]]);
    });
}

void FillTrig(TrigTables& trig) {
    if (trig.filled) return;
    for (int32_t k = 0; k < kTrigCount; ++k) {
        const float t = static_cast<float>(k + kTrigLo);
        trig.cos[k] = vl::Cos1024(t);
        trig.sin[k] = vl::Sin1024(t);
        trig.unit[k] = Unit{trig.cos[k] / kTrigScale, trig.sin[k] / kTrigScale};
    }
    for (int32_t a = 0; a < kAngles; ++a) {
        trig.rayCos[a] = ToInt(trig.CosAt(a));
        trig.raySin[a] = ToInt(trig.SinAt(a));
    }
    trig.filled = true;
}

// Largest dist of the frame's pixels.
int32_t MaxDist(const vl::Frame& f, const Pass& s) {
    const int64_t a = std::max<int64_t>(s.cx, static_cast<int64_t>(f.cols) - 1 - s.cx);
    const int64_t b = std::max<int64_t>(s.cy, static_cast<int64_t>(f.height) - 1 - s.cy);
    return ToInt(std::sqrt(static_cast<double>(a * a + b * b)));
}

// Per ang, the largest dist the tables serve: a bound on the dist of the frame's pixels
// of that step, from where the directions of the step's wedge (widened by a few steps)
// leave the frame. The entries beyond are not formed; a pixel beyond (none is expected)
// takes its taps one by one.
const int32_t* ReachFor(PolarReach& reach, const vl::Frame& f, const Pass& s, int32_t maxDist) {
    if (reach.cols == f.cols && reach.height == f.height && reach.cx == s.cx && reach.cy == s.cy &&
        reach.maxDist == maxDist)
        return reach.dist;
    reach.cols = f.cols;
    reach.height = f.height;
    reach.cx = s.cx;
    reach.cy = s.cy;
    reach.maxDist = maxDist;
    int32_t* const out = reach.dist;
    for (int32_t a = 0; a < kAngles; ++a) out[a] = maxDist;
    // Offsets from the middle span xL..xR and yT..yB; the bound needs the middle inside.
    const double xL = -s.cx, xR = f.cols - 1.0 - s.cx, yT = -s.cy, yB = f.height - 1.0 - s.cy;
    if (xR < 0 || yB < 0) return out;
    const double twoPi = 2.0 * std::acos(-1.0);
    double cornerAngle[4], cornerDist[4];
    for (int c = 0; c < 4; ++c) {
        const double cx = c & 1 ? xR : xL, cy = c & 2 ? yB : yT;
        const double ang = std::atan2(cy, cx);
        cornerAngle[c] = ang < 0 ? ang + twoPi : ang;
        cornerDist[c] = std::sqrt(cx * cx + cy * cy);
    }
    // Along direction psi (radians, y downward) from the middle to the frame's edge.
    auto Exit = [&](double psi) {
        constexpr double kAxisSlope = 1e-9;  // below it a direction runs along an axis
        const double c = std::cos(psi), sn = std::sin(psi);
        double e = HUGE_VAL;
        if (c > kAxisSlope) e = std::min(e, xR / c);
        if (c < -kAxisSlope) e = std::min(e, xL / c);
        if (sn > kAxisSlope) e = std::min(e, yB / sn);
        if (sn < -kAxisSlope) e = std::min(e, yT / sn);
        return e;
    };
    // A pixel of step a has PointAngle's t in [a, a + 1) / K (K = 1024 / 6.28 steps per
    // radian) and a true direction up to 2 pi - 6.28 (below 0.004) beyond t; the wedge
    // is widened by two steps below and three above, and the bound by two pixels.
    constexpr double K = kAngSteps / vl::kTwoPi628;
    constexpr double kPiShortfall = 0.004;
    constexpr int32_t kStepsBelow = 2, kStepsAbove = 3, kSlackPixels = 2;
    for (int32_t a = 1 + kStepsBelow; a <= kAngles - 1 - 2 * kStepsBelow; ++a) {
        const double lo = (a - kStepsBelow) / K, hi = (a + kStepsAbove) / K + kPiShortfall;
        double m = std::max(Exit(lo), Exit(hi));
        for (int c = 0; c < 4; ++c)
            if (cornerAngle[c] >= lo && cornerAngle[c] <= hi) m = std::max(m, cornerDist[c]);
        if (m + kSlackPixels < maxDist) out[a] = static_cast<int32_t>(m) + kSlackPixels;
    }
    return out;
}

// The clamped index of the circle tap at step t of the ring of radius distd (dist as a
// float).
inline int32_t CircleIndex(const Sampler& in, const TrigTables& trig, int32_t t, double distd, double cxd,
                           double cyd) {
    const uint32_t k = static_cast<uint32_t>(t) - static_cast<uint32_t>(kTrigLo);
    int32_t px, py;
    if (k < static_cast<uint32_t>(kTrigCount)) {
        // |x| and |y| stay below 2^15 here, so the truncation is ToInt's.
        const __m128i p = _mm_cvttpd_epi32(
            _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(&trig.unit[k].c), _mm_set1_pd(distd)), _mm_set_pd(cyd, cxd)));
        px = _mm_cvtsi128_si32(p);
        py = _mm_cvtsi128_si32(_mm_shuffle_epi32(p, 1));
    } else {
        px = ToInt(vl::Cos1024(static_cast<float>(t)) * distd / kTrigScale + cxd);
        py = ToInt(vl::Sin1024(static_cast<float>(t)) * distd / kTrigScale + cyd);
    }
    return in.Index(px, py);
}

// The frame's pixels, band by band of dists. Per band the table first: the circle sums
// run ray by ray (ang outer, dist inner), a window of 2n rays of taps sliding by one
// ray per step, so that the taps of neighbouring dists lie in neighbouring pixels; the
// ray sums slide along each ray. Then per row pair the columns whose dist lies in the
// band (a run of |dx| that moves outward band by band), their angs and the mix.
template <int M, bool kWhole>
void RenderPolarBlurBands(EffectInstance& inst, const vl::Frame& f, const Pass& s, int32_t maxDist,
                          const uint8_t* quotient) {
    constexpr bool kRay = M == kZoomBlur || M == kOutburstBlur;
    constexpr bool kCircle = M == kRadialBlur || M == kOutburstBlur;
    // Pointers and copies, captured by value: the tables' stores might otherwise alias
    // the values the loops keep.
    PolarBlurScratch* const t = &inst.scratch.polarBlur;
    const TrigTables* const trig = &inst.trig;
    const int32_t* const reach = ReachFor(inst.reach, f, s, maxDist);
    const Sampler in = s.in;
    const int32_t n = s.taps;  // 1 to kMaxSteps
    const int32_t slots = 2 * n + 1;
    const int32_t cx = s.cx, cy = s.cy;
    const double cxd = s.cxf, cyd = s.cyf;
    auto Fetch = [=](int32_t clamped) {
        if constexpr (kWhole) __builtin_prefetch(in.in + static_cast<int64_t>(clamped) * 4, 0, 2);
    };
    auto RayIndex = [=](int32_t ang, int32_t r) {
        return in.Index(cx + r * trig->rayCos[ang] / kTrigScale, cy + r * trig->raySin[ang] / kTrigScale);
    };
    // The sum of a pixel past its step's reach, tap by tap.
    auto DirectTaps = [=](int32_t ang, int32_t dist) __attribute__((noinline)) {
        uint64_t sum = 0;
        for (int32_t j = -n; j < n; ++j) {
            if constexpr (kRay) sum += PackedSample<kWhole>(in, RayIndex(ang, dist + j));
            if constexpr (kCircle)
                sum += PackedSample<kWhole>(in, CircleIndex(in, *trig, ang + j, static_cast<float>(dist), cxd, cyd));
        }
        return sum;
    };

    const int32_t aLo = std::max(0, cx - (f.cols - 1));
    const int32_t aHi = std::max(cx, f.cols - 1 - cx);
    const int32_t bHi = std::max(cy, f.height - 1 - cy);
    for (int32_t b = 0; b <= bHi; ++b) t->bandStart[b] = aLo;

    for (int32_t d0 = 0; d0 <= maxDist; d0 += kBandDists) {
        const int32_t d1 = std::min(d0 + kBandDists, maxDist + 1);  // the band: d0 <= dist < d1
        const int32_t width = d1 - d0;
        // Ray t's circle taps of the band, up to the largest reach of the windows that
        // hold the ray (ang from t - n + 1 to t + n), zero beyond.
        auto FillRay = [=](int32_t ray) {
            uint64_t* taps = t->rayTaps[(ray + n) % slots];
            int32_t last = 0;
            for (int32_t a = std::max(0, ray - n + 1); a <= std::min(kAngles - 1, ray + n); ++a)
                last = std::max(last, reach[a]);
            last = std::min(last, d1 - 1);
            // A ray's taps lie in as many rows: their lines are requested before they are read.
            for (int32_t d = d0; d <= last; ++d) {
                const int32_t i = CircleIndex(in, *trig, ray, static_cast<float>(d), cxd, cyd);
                t->lineIndex[d - d0] = i;
                Fetch(i);
            }
            for (int32_t d = d0; d <= last; ++d) taps[d - d0] = PackedSample<kWhole>(in, t->lineIndex[d - d0]);
            for (int32_t d = std::max(d0, last + 1); d < d1; ++d) taps[d - d0] = 0;
            return taps;
        };
        if constexpr (kCircle) {
            for (int32_t k = 0; k < width; ++k) t->circleWindow[k] = 0;
            for (int32_t ray = -n; ray < n; ++ray) {
                const uint64_t* taps = FillRay(ray);
                for (int32_t k = 0; k < width; ++k) t->circleWindow[k] += taps[k];
            }
        }
        for (int32_t ang = 0; ang < kAngles; ++ang) {
            uint8_t* const entries = t->sums[ang];
            const uint64_t* const circle = t->circleWindow;
            const int32_t last = std::min(reach[ang], d1 - 1);  // entries d0 .. last
            if constexpr (kRay) {
                if (last >= d0) {
                    // line[k] = the tap at r = d0 - n + k, for r = d0 - n .. last + n - 1.
                    const int32_t count = last - d0 + 2 * n;
                    for (int32_t k = 0; k < count; ++k) {
                        const int32_t i = RayIndex(ang, d0 - n + k);
                        t->lineIndex[k] = i;
                        Fetch(i);
                    }
                    for (int32_t k = 0; k < count; ++k) t->line[k] = PackedSample<kWhole>(in, t->lineIndex[k]);
                    uint64_t sum = 0;
                    for (int32_t k = 0; k < 2 * n; ++k) sum += t->line[k];
                    for (int32_t k = 0;; ++k) {
                        StoreEntry(entries + kSumBytes * k, kCircle ? sum + circle[k] : sum);
                        if (d0 + k == last) break;
                        sum += t->line[k + 2 * n] - t->line[k];
                    }
                }
            } else {
                for (int32_t k = 0; k <= last - d0; ++k) StoreEntry(entries + kSumBytes * k, circle[k]);
            }
            if constexpr (kCircle) {
                // Slide to ang + 1: ray ang + n in, ray ang - n out.
                if (ang + 1 < kAngles) {
                    const uint64_t* taps = FillRay(ang + n);
                    const uint64_t* old = t->rayTaps[ang % slots];
                    for (int32_t k = 0; k < width; ++k) t->circleWindow[k] += taps[k] - old[k];
                }
            }
        }

        // The columns x0 <= x < x1 of row y, whose |dx| index angs and distStep.
        auto Segment = [=](int32_t y, int32_t x0, int32_t x1, const int32_t* angs) {
            if (x0 >= x1) return;
            uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
            const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
            const bool inside = rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes;
            const int32_t middle = cx, first = d0;
            const int32_t side = x0 < middle ? -1 : 1;  // a segment lies on one side: a = side (x - cx)
            const int32_t* const dists = t->distStep;
            const int32_t* const reachOf = reach;
            const uint8_t(*const sums)[kSumRowBytes] = t->sums;
            const uint8_t* const quotients = quotient;
            uint32_t* const results = t->rowResult;
            auto Result = [=](int32_t x, const vl::Pixel& p) {
                const int32_t a = side * (x - middle);
                const int32_t ang = angs[a], dist = dists[a];
                const uint64_t taps =
                    dist <= reachOf[ang] ? LoadEntry(sums[ang] + kSumBytes * (dist - first)) : DirectTaps(ang, dist);
                return static_cast<uint32_t>(quotients[p.r + LaneR(taps)]) << 8 |
                       static_cast<uint32_t>(quotients[p.g + LaneG(taps)]) << 16 |
                       static_cast<uint32_t>(quotients[p.b + LaneB(taps)]) << 24;
            };
            if (!inside) {
                for (int32_t x = x0; x < x1; ++x) {
                    const vl::Pixel p = vl::ReadInput(f, x, y);
                    const uint32_t v = Result(x, p);
                    Store(outRow + 4 * x, p, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
                }
                return;
            }
            const uint8_t* inRow = f.in + rowStart;
            auto At = [&](int32_t x) {
                const uint8_t* q = inRow + 4 * x;
                return vl::Pixel{q[0], q[1], q[2], q[3]};
            };
            // The table entries come from all over the band: each is requested some
            // pixels ahead.
            constexpr int32_t kAhead = 16;
            for (int32_t x = x0; x < x1; ++x) {
                if (x + kAhead < x1) {
                    const int32_t a = side * (x + kAhead - middle);
                    __builtin_prefetch(sums[angs[a]] + kSumBytes * (dists[a] - first));
                }
                results[x] = Result(x, At(x));
            }
            int32_t x = x0;
            for (; x + 4 <= x1; x += 4) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inRow + 4 * x));
                const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t->rowResult + x));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + 4 * x), vl::MixFour(p, r));
            }
            for (; x < x1; ++x) {
                const uint32_t v = t->rowResult[x];
                Store(outRow + 4 * x, At(x), (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
            }
        };
        // Left of the middle a = cx - x (a >= 1), from it on a = x - cx.
        auto Row = [=](int32_t y, const int32_t* left, const int32_t* right, int32_t aFrom, int32_t aTo) {
            Segment(y, std::max(cx - aTo, 0), std::min(cx - std::max(aFrom, 1) + 1, std::min(cx, f.cols)), left);
            Segment(y, std::max(cx + aFrom, std::min(cx, f.cols)), std::min(cx + aTo + 1, f.cols), right);
        };
        for (int32_t b = 0; b <= bHi && b < d1; ++b) {
            const int32_t aFrom = t->bandStart[b];
            const int32_t bb = b * b;
            int32_t a = aFrom;
            for (; a <= aHi; ++a) {
                const int32_t dist = ToInt(std::sqrt(static_cast<double>(a * a + bb)));
                if (dist >= d1) break;
                t->distStep[a] = dist;
            }
            t->bandStart[b] = a;
            if (a == aFrom) continue;
            const int32_t aTo = a - 1;  // the band's columns: aFrom <= |dx| <= aTo
            inst.angSteps.FillRow(b, aTo, t->angStep[0], t->angStep[1], t->angStep[2], t->angStep[3]);
            if (cy + b < f.height) Row(cy + b, t->angStep[3], t->angStep[2], aFrom, aTo);
            if (b > 0 && cy - b >= 0) Row(cy - b, t->angStep[0], t->angStep[1], aFrom, aTo);
        }
    }
}

template <int M>
void RenderMode(EffectInstance& inst, const vl::Frame& f, const Pass& s, const uint8_t* quotient) {
    const bool tablesFit = f.cols <= kMaxColumns && f.height <= kMaxRows && s.cx >= 0 && s.cx <= kMaxColumns;
    if (f.cols > 0 && f.height > 0 && tablesFit && inst.angSteps.Prepare()) {
        const int32_t maxDist = MaxDist(f, s);
        return s.in.Whole() ? RenderPolarBlurBands<M, true>(inst, f, s, maxDist, quotient)
                            : RenderPolarBlurBands<M, false>(inst, f, s, maxDist, quotient);
    }
    return RenderPolarBlurDirect<M>(f, s, inst.trig, quotient);
}

}  // namespace

void RenderPolarBlur(EffectInstance& inst, const vl::Frame& f, const Pass& s) {
    const uint8_t* quotient = QuotientsFor(inst.quotients, s.polarDivisor, s.taps);
    FillTrig(inst.trig);
    if (s.taps == 0) {
        // No taps: the pixel over the divisor.
        return vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) {
            Store(out, p, quotient[p.r], quotient[p.g], quotient[p.b]);
        });
    }
    switch (s.mode) {
        case kRadialBlur: return RenderMode<kRadialBlur>(inst, f, s, quotient);
        case kZoomBlur: return RenderMode<kZoomBlur>(inst, f, s, quotient);
        default: return RenderMode<kOutburstBlur>(inst, f, s, quotient);
    }
}

}  // namespace smokel
