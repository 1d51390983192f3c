// One formula, every width: a routine written once over a type T runs two doubles at a
// time as Lanes (SSE2) and one at a time as a plain double, with the same IEEE
// operations in the same order, so that a vector body and its scalar tail give the same
// bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include <emmintrin.h>

#include "vlmath.h"  // the SSE2 baseline

namespace vl {

// Two doubles.
struct Lanes {
    __m128d v;
};
[[gnu::always_inline]] inline Lanes operator*(Lanes a, Lanes b) { return {_mm_mul_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline Lanes operator/(Lanes a, Lanes b) { return {_mm_div_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline Lanes operator+(Lanes a, Lanes b) { return {_mm_add_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_pd(a.v, b.v)}; }
[[gnu::always_inline]] inline Lanes RoundToFloat(Lanes a) { return {_mm_cvtps_pd(_mm_cvtpd_ps(a.v))}; }
[[gnu::always_inline]] inline Lanes SquareRoot(Lanes a) { return {_mm_sqrt_pd(a.v)}; }
[[gnu::always_inline]] inline Lanes LoadLanes(const double* p) { return {_mm_loadu_pd(p)}; }
[[gnu::always_inline]] inline void StoreLanes(double* p, Lanes a) { _mm_storeu_pd(p, a.v); }
// Lane 0 holds lo, lane 1 hi.
[[gnu::always_inline]] inline Lanes MakeLanes(double lo, double hi) { return {_mm_set_pd(hi, lo)}; }

[[gnu::always_inline]] inline double RoundToFloat(double a) { return static_cast<float>(a); }
[[gnu::always_inline]] inline double SquareRoot(double a) { return std::sqrt(a); }

// The constant c in every lane of T.
template <typename T>
[[gnu::always_inline]] inline T Splat(double c) {
    if constexpr (std::is_same_v<T, Lanes>) return Lanes{_mm_set1_pd(c)};
    else return c;
}

// v[j] = fn(v[j]) for j in [0, count): two at a time, an odd last one on its own. fn is generic over double and Lanes.
template <typename Fn>
[[gnu::always_inline]] inline void ForLanes(double* v, int32_t count, Fn&& fn) {
    int32_t j = 0;
    for (; j + 2 <= count; j += 2) StoreLanes(v + j, fn(LoadLanes(v + j)));
    for (; j < count; ++j) v[j] = fn(v[j]);
}

// out[j] = fn(load(j)) for j in [0, count), load(j) giving member j as a double.
template <typename Load, typename Fn>
[[gnu::always_inline]] inline void ForLanesFrom(double* out, int32_t count, Load&& load, Fn&& fn) {
    int32_t j = 0;
    for (; j + 2 <= count; j += 2) StoreLanes(out + j, fn(MakeLanes(load(j), load(j + 1))));
    for (; j < count; ++j) out[j] = fn(load(j));
}

}  // namespace vl
