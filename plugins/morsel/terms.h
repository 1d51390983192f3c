// "Redezorav"'s wave terms as the fast routine computes them: which inputs each mode's
// two terms take, the terms of a column or a row alone, and the terms of the angle and
// the distance as chains of library calls, run over a batch of members at a time.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "lanes.h"
#include "morsel.h"

#define MORSEL_INLINE inline __attribute__((always_inline))

namespace morsel {

using vl::Cos1024;
using vl::ForLanes;
using vl::ForLanesFrom;
using vl::Lanes;
using vl::RoundToFloat;
using vl::Sin1024;
using vl::Splat;
using vl::SquareRoot;
using vl::Tan1024;

// The helpers' scales: 1024 steps per turn, results of 512 sin and 512 cos.
constexpr double kStepsPerTurn = 1024.0;
constexpr double kHelperAmplitude = 512.0;
// Butterfly's first distance step, 1024 times its helper's result, before the division.
constexpr double kButterflyScale = 1024.0;

// Which inputs a mode's two terms take.
constexpr bool FirstFromColumn(int m) { return m == kEggs || m == kCheese || m == kWall; }
constexpr bool SecondFromColumn(int m) { return m == kButter || m == kMarmelade || m == kSausage || m == kPlate; }
constexpr bool UsesDistance(int m) {
    return m == kButter || m == kFlower || m == kMagnolia || m == kButterfly || m == kPlate;
}
constexpr bool UsesAngle(int m) { return m >= kMarmelade && m <= kButterfly; }
constexpr bool AngleIsFirst(int m) { return m == kMarmelade || m == kSausage; }
// Flower's angle term is odd in the angle (a sine of it); the others are even.
constexpr bool AngleTermIsOdd(int m) { return m == kFlower; }
// Every mode but Wall sums two terms of at most 512 in size, so a level stays far
// inside 32 bits (or is not a number).
constexpr bool Bounded(int m) { return m != kWall; }

template <int M>
float FirstOfColumn(const Setup& s, int32_t x) {
    const int32_t u = U(s, x);
    if constexpr (M == kEggs) return static_cast<float>(Cos1024(static_cast<float>(u * s.wave1 / s.zoomDiv)));
    if constexpr (M == kCheese)
        return static_cast<float>(
            Cos1024(static_cast<float>(Sin1024(static_cast<float>(u)) * s.halfWave1 / s.zoomDiv2)));
    if constexpr (M == kWall) return static_cast<float>(Tan1024(static_cast<float>(u * s.wave1 / s.zoomDiv)));
    return 0;
}

template <int M>
double SecondOfRow(const Setup& s, int32_t y) {
    const int32_t v = V(s, y);
    if constexpr (M == kEggs) return Sin1024(static_cast<float>(v * s.wave2 / s.zoomDiv));
    if constexpr (M == kCheese)
        return Sin1024(static_cast<float>(Cos1024(static_cast<float>(v)) * s.quarterWave2 / s.zoomDiv));
    if constexpr (M == kWall) return Tan1024(static_cast<float>(v * s.wave2 / s.zoomDiv));
    return 0;
}

template <int M>
double SecondOfColumn(const Setup& s, int32_t x) {
    const int32_t sx = S(s, x);
    if constexpr (M == kButter) return Sin1024(static_cast<float>(s.twiceWave2 * sx / s.zoomDiv));
    return Sin1024(static_cast<float>(sx * s.wave2 / s.zoomDiv));
}

// The same terms as chains of library calls, one call per step, so that a batch of
// terms runs each step over all its members: the calls of a step are independent of
// each other. A distance chain starts from d, an angle chain from phi (floats held in
// doubles). Each step is the arithmetic before the helper's call (down to the float
// the helper takes), the sin or cos itself, and the arithmetic after it (from the
// helper's result 512 sin or 512 cos); the arithmetic runs two lanes at a time.
constexpr int DistanceSteps(int m) { return m == kButterfly ? 3 : (m == kMagnolia || m == kPlate) ? 2 : 1; }
constexpr int AngleSteps(int m) { return (m == kSausage || m == kButterfly) ? 2 : 1; }

// Two doubles, or one: the same IEEE operations either way, so that one formula serves
// the two-lane body and the one-lane tail.

// x / Z, x / 4Z, x / 8Z; for a power of two the product with the exact reciprocal is
// the same number and much quicker.
template <bool kPow2, typename T>
MORSEL_INLINE T OverZ(const Setup& s, T x) { return kPow2 ? x * Splat<T>(s.zoomInv) : x / Splat<T>(s.zoomDiv); }
template <bool kPow2, typename T>
MORSEL_INLINE T Over4Z(const Setup& s, T x) { return kPow2 ? x * Splat<T>(s.zoomInv4) : x / Splat<T>(s.zoomDiv4); }
template <bool kPow2, typename T>
MORSEL_INLINE T Over8Z(const Setup& s, T x) { return kPow2 ? x * Splat<T>(s.zoomInv8) : x / Splat<T>(s.zoomDiv8); }

// Step kStep of a mode's distance (kDistance) or angle chain: Cos() says which helper
// it calls, Pre() the float it passes, Post() the step's value from the helper's result.
template <int M, bool kDistance, int kStep, bool kPow2>
struct Step {
    static constexpr bool Cos() {
        if constexpr (kDistance) {
            if constexpr (M == kButter || M == kFlower) return true;
            if constexpr (M == kButterfly) return kStep == 1;
            if constexpr (M == kPlate) return kStep == 2;
            return false;  // Magnolia
        } else {
            if constexpr (M == kFlower) return false;
            if constexpr (M == kSausage) return kStep == 2;
            return true;  // Marmelade, Magnolia, Butterfly
        }
    }
    template <typename T>
    static MORSEL_INLINE T Pre(const Setup& s, T v) {
        if constexpr (kDistance) {
            if constexpr (M == kButter) {
                const T q = v * Splat<T>(kDistanceScale) / Splat<T>(s.halfDiagonal);
                return RoundToFloat(Over8Z<kPow2>(s, q * Splat<T>(s.wave1)));
            } else if constexpr (M == kFlower) {
                const T q = v * Splat<T>(kDistanceScale) / Splat<T>(s.halfDiagonal);
                return RoundToFloat(Over4Z<kPow2>(s, q * Splat<T>(s.wave1)));
            } else if constexpr (M == kMagnolia) {
                if constexpr (kStep == 1) return RoundToFloat(v * Splat<T>(kDistanceScale) / Splat<T>(s.halfDiagonal));
                else return RoundToFloat(Over4Z<kPow2>(s, v * Splat<T>(s.wave1)));
            } else if constexpr (M == kButterfly) {
                if constexpr (kStep == 3) return RoundToFloat(Over8Z<kPow2>(s, v * Splat<T>(s.wave1)));
                else return RoundToFloat(v);
            } else {  // kPlate
                if constexpr (kStep == 1) return RoundToFloat(OverZ<kPow2>(s, v));
                else return RoundToFloat(v * Splat<T>(s.sinWave1));
            }
        } else {
            if constexpr (M == kMarmelade) return RoundToFloat(OverZ<kPow2>(s, Splat<T>(s.wave1) * v));
            if constexpr (M == kSausage) {
                if constexpr (kStep == 1) return RoundToFloat(OverZ<kPow2>(s, v));
                else return RoundToFloat(v * Splat<T>(s.cosWave1));
            }
            if constexpr (M == kFlower) return RoundToFloat(OverZ<kPow2>(s, Splat<T>(s.fourWave2) * v));
            if constexpr (M == kMagnolia) return RoundToFloat(OverZ<kPow2>(s, Splat<T>(s.sinWave2) * v));
            if constexpr (M == kButterfly) {
                if constexpr (kStep == 1) return RoundToFloat(v);
                else return RoundToFloat(OverZ<kPow2>(s, v * Splat<T>(s.sinWave2)));
            }
            return v;
        }
    }
    // h: the helper's result, 512 times the sine or cosine.
    template <typename T>
    static MORSEL_INLINE T Post(const Setup& s, T h) {
        constexpr int last = kDistance ? DistanceSteps(M) : AngleSteps(M);
        if constexpr (kDistance && M == kButterfly && kStep == 1)
            return RoundToFloat(Splat<T>(kButterflyScale) * h) / Splat<T>(s.cosHalfDiagonal);
        // The first term of a pattern is held as a float; the second term is not.
        constexpr bool rounded = kDistance ? kStep == last : (AngleIsFirst(M) && kStep == last);
        if constexpr (rounded) return RoundToFloat(h);
        else return h;
    }
};

// One step over v[0, count) in place: the library calls run back to back.
template <int M, bool kDistance, int kStep, bool kPow2>
void RunStep(const Setup& s, double* v, int32_t count) {
    using St = Step<M, kDistance, kStep, kPow2>;
    // The helpers' angle t * 6.28 / 1024 (the division by 1024 is exact as a product).
    ForLanes(v, count, [&](auto x) {
        using T = decltype(x);
        return St::Pre(s, x) * Splat<T>(vl::kTwoPi628) * Splat<T>(1.0 / kStepsPerTurn);
    });
    if constexpr (St::Cos())
        for (int32_t j = 0; j < count; ++j) v[j] = std::cos(v[j]);
    else
        for (int32_t j = 0; j < count; ++j) v[j] = std::sin(v[j]);
    ForLanes(v, count, [&](auto x) {
        using T = decltype(x);
        return St::Post(s, Splat<T>(kHelperAmplitude) * x);
    });
}

// A whole chain over count members without passes of its own at either end: member j
// starts from prep(load(j)) and its term goes to store(j, term). The first pass forms
// the first call's arguments in buf, the last pass makes the last call and stores.
template <int M, bool kDistance, bool kPow2, typename Load, typename Prep, typename Store>
MORSEL_INLINE void RunChainFusedOf(const Setup& s, double* buf, int32_t count, Load&& load, Prep&& prep, Store&& store) {
    constexpr int steps = kDistance ? DistanceSteps(M) : AngleSteps(M);
    auto argument = [&](auto v) {
        using T = decltype(v);
        return Step<M, kDistance, 1, kPow2>::Pre(s, prep(v)) * Splat<T>(vl::kTwoPi628) * Splat<T>(1.0 / kStepsPerTurn);
    };
    ForLanesFrom(buf, count, load, argument);
    auto finish = [&](auto stepTag) {
        using St = Step<M, kDistance, decltype(stepTag)::value, kPow2>;
        for (int32_t k = 0; k < count; ++k) store(k, St::Post(s, kHelperAmplitude * (St::Cos() ? std::cos(buf[k]) : std::sin(buf[k]))));
    };
    if constexpr (steps == 1) {
        finish(std::integral_constant<int, 1>{});
    } else {
        using S1 = Step<M, kDistance, 1, kPow2>;
        for (int32_t k = 0; k < count; ++k) buf[k] = S1::Cos() ? std::cos(buf[k]) : std::sin(buf[k]);
        ForLanes(buf, count, [&](auto x) {
            using T = decltype(x);
            return S1::Post(s, Splat<T>(kHelperAmplitude) * x);
        });
        if constexpr (steps == 3) RunStep<M, kDistance, 2, kPow2>(s, buf, count);
        using SL = Step<M, kDistance, steps, kPow2>;
        ForLanes(buf, count, [&](auto x) {
            using T = decltype(x);
            return SL::Pre(s, x) * Splat<T>(vl::kTwoPi628) * Splat<T>(1.0 / kStepsPerTurn);
        });
        finish(std::integral_constant<int, steps>{});
    }
}
template <int M, bool kDistance, typename Load, typename Prep, typename Store>
void RunChainFused(const Setup& s, double* buf, int32_t count, Load&& load, Prep&& prep, Store&& store) {
    if (s.zoomPow2) RunChainFusedOf<M, kDistance, true>(s, buf, count, load, prep, store);
    else RunChainFusedOf<M, kDistance, false>(s, buf, count, load, prep, store);
}

}  // namespace morsel
