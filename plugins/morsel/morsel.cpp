// "Redezorav": ten wave-interference patterns, each the difference of two wave terms
// of the pixel position, its angle and its distance about a centre, scaled per
// channel, shifted by a cycle offset and folded into 0..255 by a triangle wave.
//
// Speed: terms of the column alone or the row alone are computed once per column
// (fixed tables per block of up to kMaxCols columns) or once per row, slider-only
// terms once per frame. The angle and distance terms depend on |x - centre| and
// |y - centre| only: the rows are visited in pairs mirrored about the centre row, and
// one array per pair, indexed by |x - centre|, serves all four mirrored quadrants
// (AtanDegrees flips sign with either difference; the library's atan and sin are odd
// and cos even). A distance term serves its mirrored pair (|dy|, |dx|), or for a chain
// of three calls every pair with its sum of squares, and an angle
// term serves every multiple of its pair. PointAngle shares its arc tangent across
// the quadrants and its terms with the multiples. The mode, the
// angle helper and Shadow are template arguments: the pixel loop has no branch on a
// per-frame choice, and the fold and the alpha mix are table look-ups.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The shading also has an AVX2 form (eight pixels at a time), chosen per frame.
#include "avx2.h"

#include <new>

#include "effect.h"
#include "frame.h"
#include "mix_simd.h"
#include "params.h"

namespace {

const vl::ParamSpec kParams[] = {
    vl::Popup("Effect", "Eggs|Cheese|Butter|Marmelade|Sausage|Flower|Magnolia|Butterfly|Plate|Wall"),
    vl::Point("Center"),
    vl::FloatSlider("Wave1", 0, 128, 121, 2),
    vl::FloatSlider("Wave2", 0, 128, 63, 2),
    // The two defaults above their maximum are registered as they stand: the host
    // starts the slider at 277 and MapRange clamps it like 255.
    vl::FloatSlider("Zoom", 0, 255, 277, 2),
    vl::FloatSlider("Complexity", 0, 255, 277, 2),
    vl::FloatSlider("Cycle", 0, 255, 175, 2),
    vl::FloatSlider("Red", 0, 255, 128, 2),
    vl::FloatSlider("Green", 0, 255, 35, 2),
    vl::FloatSlider("Blue", 0, 255, 198, 2),
    vl::Checkbox("Angulate"),
    vl::Checkbox("Radiate"),
    vl::Checkbox("Shadow"),
};

#if defined(__GNUC__)
#define MORSEL_INLINE inline __attribute__((always_inline))
#else
#define MORSEL_INLINE inline
#endif

using vl::Cos1024;
using vl::Sin1024;
using vl::Tan1024;

// Per-frame values. Values held as floats are kept here as doubles of those floats,
// so that every expression below is evaluated in double precision.
struct Setup {
    int16_t mode;
    bool shadow;
    bool pointAngle;              // Radiate alone: the angle about the layer middle
    int32_t cx, cy;               // Center, whole pixels
    int32_t width, height;        // output size, the divisors of u, v and s
    int64_t angleCentreX, angleCentreY;  // centre of the angle: Center, or the layer middle for PointAngle
    int32_t distCx, distCy;       // centre of the distance d
    float hwf, hhf;               // layer middle as PointAngle takes it
    double wave1, wave2;          // sliders, rounded to floats
    double zoomDiv;               // Z, a float in 1..255 (NaN for a NaN Zoom)
    double zoomDiv2, zoomDiv4, zoomDiv8;         // 2Z, 4Z, 8Z (exact)
    bool zoomPow2;                // Z is a power of two (1 at Zoom 255 and above) ...
    double zoomInv, zoomInv4, zoomInv8;          // ... so dividing by Z, 4Z, 8Z is multiplying by these
    double halfWave1, quarterWave2, twiceWave2, fourWave2;  // Wave1 / 2, ... (exact)
    double halfDiagonal;          // D, in double precision
    double sinWave1, cosWave1, sinWave2, cosHalfDiagonal;   // slider-only helper terms
    double ampRed, ampGreen, ampBlue;  // integer amplitudes (Shadow: C * C in ampRed)
    int32_t cycleOffset;          // K
    int32_t brightness;           // Shadow: trunc(Red)
    bool brightnessIn16Bits;      // |brightness| <= 32000: channel - f + brightness fits 16 bits
    bool readAhead;               // pixels of a row may be read before earlier ones are written
};

Setup MakeSetup(PF_ParamDef* params[], const PF_LayerDef* output) {
    auto slider = [&](int index) { return static_cast<float>(params[index]->u.fs_d.value); };
    Setup s;
    s.readAhead = false;
    s.mode = vl::ModeIndex(params[1]);
    s.cx = vl::ToInt(static_cast<float>(params[2]->u.td.x_value / 65536.0));
    s.cy = vl::ToInt(static_cast<float>(params[2]->u.td.y_value / 65536.0));
    const float wave1 = slider(3), wave2 = slider(4), zoom = slider(5), complexity = slider(6);
    const float cycle = slider(7), red = slider(8), green = slider(9), blue = slider(10);
    const bool angulate = params[11]->u.bd.value != 0, radiate = params[12]->u.bd.value != 0;
    s.shadow = params[13]->u.bd.value != 0;

    s.cycleOffset = vl::ToInt(vl::MapRange(cycle, 0, 255, -255, 255));
    const int32_t C = vl::ToInt(complexity);
    const float Z = static_cast<float>(vl::MapRange(zoom, 1, 255, 255, 1));
    if (s.shadow) {
        s.ampRed = vl::WrapMul(C, C);
        s.ampGreen = s.ampBlue = 0;
        s.brightness = vl::ToInt(red);
    } else {
        s.ampRed = vl::ToInt(static_cast<double>(C) * red);
        s.ampGreen = vl::ToInt(static_cast<double>(C) * green);
        s.ampBlue = vl::ToInt(static_cast<double>(C) * blue);
        s.brightness = 0;
    }

    s.brightnessIn16Bits = s.brightness >= -32000 && s.brightness <= 32000;
    s.width = output->width;
    s.height = output->height;
    const int32_t hw = output->width / 2, hh = output->height / 2;
    s.halfDiagonal = std::sqrt(static_cast<double>(vl::WrapAdd(vl::WrapMul(hw, hw), vl::WrapMul(hh, hh))));
    s.pointAngle = radiate && !angulate;
    s.hwf = static_cast<float>(hw);
    s.hhf = static_cast<float>(hh);
    // PointAngle takes the middle as floats: a huge width rounds it to another whole number.
    s.angleCentreX = s.pointAngle ? static_cast<int64_t>(s.hwf) : s.cx;
    s.angleCentreY = s.pointAngle ? static_cast<int64_t>(s.hhf) : s.cy;
    const bool distFromMiddle = angulate && !radiate;
    s.distCx = distFromMiddle ? hw : s.cx;
    s.distCy = distFromMiddle ? hh : s.cy;

    s.wave1 = wave1;
    s.wave2 = wave2;
    s.zoomDiv = Z;
    s.zoomDiv2 = 2.0 * Z;
    s.zoomDiv4 = 4.0 * Z;
    s.zoomDiv8 = 8.0 * Z;
    int zoomExp = 0;
    s.zoomPow2 = Z > 0 && std::isfinite(Z) && std::frexp(static_cast<double>(Z), &zoomExp) == 0.5;
    s.zoomInv = 1.0 / s.zoomDiv;
    s.zoomInv4 = 1.0 / s.zoomDiv4;
    s.zoomInv8 = 1.0 / s.zoomDiv8;
    s.halfWave1 = static_cast<double>(wave1) / 2.0;
    s.quarterWave2 = static_cast<double>(wave2) / 4.0;
    s.twiceWave2 = 2.0 * wave2;
    s.fourWave2 = static_cast<double>(wave2) * 4.0;
    s.sinWave1 = Sin1024(wave1);
    s.cosWave1 = Cos1024(wave1);
    s.sinWave2 = Sin1024(wave2);
    s.cosHalfDiagonal = Cos1024(static_cast<float>(s.halfDiagonal));
    return s;
}

// The loop counts are signed 16-bit: 32768 rows or more (or columns of the stride)
// give a negative count and draw nothing. A missing output or a negative stride
// draws nothing either.
void LoopCounts(const vl::Frame& f, int32_t* rows, int32_t* cols) {
    *rows = static_cast<int16_t>(f.height);
    *cols = static_cast<int16_t>(f.outRowbytes >> 2);
    if (!f.out || f.outRowbytes < 0) *rows = 0;
}

// Integer positions: 32-bit divisions (toward zero) of a difference shifted left by 10.
inline int32_t U(const Setup& s, int32_t x) { return vl::SafeDiv(vl::WrapMul(vl::WrapSub(x, s.cx), 1024), s.width); }
inline int32_t V(const Setup& s, int32_t y) { return vl::SafeDiv(vl::WrapMul(vl::WrapSub(y, s.cy), 1024), s.height); }
inline int32_t S(const Setup& s, int32_t x) { return vl::SafeDiv(vl::WrapMul(x, 1024), s.width); }


enum Mode { kEggs, kCheese, kButter, kMarmelade, kSausage, kFlower, kMagnolia, kButterfly, kPlate, kWall };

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
#if defined(__SSE2__)
struct Lanes {
    __m128d v;
};
MORSEL_INLINE Lanes operator*(Lanes a, Lanes b) { return {_mm_mul_pd(a.v, b.v)}; }
MORSEL_INLINE Lanes operator/(Lanes a, Lanes b) { return {_mm_div_pd(a.v, b.v)}; }
MORSEL_INLINE Lanes operator+(Lanes a, Lanes b) { return {_mm_add_pd(a.v, b.v)}; }
MORSEL_INLINE Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_pd(a.v, b.v)}; }
MORSEL_INLINE Lanes RoundToFloat(Lanes a) { return {_mm_cvtps_pd(_mm_cvtpd_ps(a.v))}; }
MORSEL_INLINE Lanes SquareRoot(Lanes a) { return {_mm_sqrt_pd(a.v)}; }
template <typename T>
MORSEL_INLINE T Splat(double c) {
    if constexpr (std::is_same_v<T, Lanes>) return Lanes{_mm_set1_pd(c)};
    else return c;
}
#else
template <typename T>
MORSEL_INLINE T Splat(double c) { return c; }
#endif
MORSEL_INLINE double RoundToFloat(double a) { return static_cast<float>(a); }
MORSEL_INLINE double SquareRoot(double a) { return std::sqrt(a); }

// Applies fn to v[0, count) in place, two at a time where SSE2 is available.
template <typename Fn>
MORSEL_INLINE void ForLanes(double* v, int32_t count, Fn&& fn) {
    int32_t j = 0;
#if defined(__SSE2__)
    for (; j + 2 <= count; j += 2) _mm_storeu_pd(v + j, fn(Lanes{_mm_loadu_pd(v + j)}).v);
#endif
    for (; j < count; ++j) v[j] = fn(v[j]);
}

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
                const T q = v * Splat<T>(1024.0) / Splat<T>(s.halfDiagonal);
                return RoundToFloat(Over8Z<kPow2>(s, q * Splat<T>(s.wave1)));
            } else if constexpr (M == kFlower) {
                const T q = v * Splat<T>(1024.0) / Splat<T>(s.halfDiagonal);
                return RoundToFloat(Over4Z<kPow2>(s, q * Splat<T>(s.wave1)));
            } else if constexpr (M == kMagnolia) {
                if constexpr (kStep == 1) return RoundToFloat(v * Splat<T>(1024.0) / Splat<T>(s.halfDiagonal));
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
            return RoundToFloat(Splat<T>(1024.0) * h) / Splat<T>(s.cosHalfDiagonal);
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
        return St::Pre(s, x) * Splat<T>(vl::kTwoPi628) * Splat<T>(1.0 / 1024.0);
    });
    if constexpr (St::Cos())
        for (int32_t j = 0; j < count; ++j) v[j] = std::cos(v[j]);
    else
        for (int32_t j = 0; j < count; ++j) v[j] = std::sin(v[j]);
    ForLanes(v, count, [&](auto x) {
        using T = decltype(x);
        return St::Post(s, Splat<T>(512.0) * x);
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
        return Step<M, kDistance, 1, kPow2>::Pre(s, prep(v)) * Splat<T>(vl::kTwoPi628) * Splat<T>(1.0 / 1024.0);
    };
    int32_t j = 0;
#if defined(__SSE2__)
    for (; j + 2 <= count; j += 2) _mm_storeu_pd(buf + j, argument(Lanes{_mm_set_pd(load(j + 1), load(j))}).v);
#endif
    for (; j < count; ++j) buf[j] = argument(load(j));
    auto finish = [&](auto stepTag) {
        using St = Step<M, kDistance, decltype(stepTag)::value, kPow2>;
        for (int32_t k = 0; k < count; ++k) store(k, St::Post(s, 512.0 * (St::Cos() ? std::cos(buf[k]) : std::sin(buf[k]))));
    };
    if constexpr (steps == 1) {
        finish(std::integral_constant<int, 1>{});
    } else {
        using S1 = Step<M, kDistance, 1, kPow2>;
        for (int32_t k = 0; k < count; ++k) buf[k] = S1::Cos() ? std::cos(buf[k]) : std::sin(buf[k]);
        ForLanes(buf, count, [&](auto x) {
            using T = decltype(x);
            return S1::Post(s, Splat<T>(512.0) * x);
        });
        if constexpr (steps == 3) RunStep<M, kDistance, 2, kPow2>(s, buf, count);
        using SL = Step<M, kDistance, steps, kPow2>;
        ForLanes(buf, count, [&](auto x) {
            using T = decltype(x);
            return SL::Pre(s, x) * Splat<T>(vl::kTwoPi628) * Splat<T>(1.0 / 1024.0);
        });
        finish(std::integral_constant<int, steps>{});
    }
}
template <int M, bool kDistance, typename Load, typename Prep, typename Store>
void RunChainFused(const Setup& s, double* buf, int32_t count, Load&& load, Prep&& prep, Store&& store) {
    if (s.zoomPow2) RunChainFusedOf<M, kDistance, true>(s, buf, count, load, prep, store);
    else RunChainFusedOf<M, kDistance, false>(s, buf, count, load, prep, store);
}

// ---- Shading: the level of a channel, the fold and the alpha mix -------------------

struct MixTables {
    uint8_t fold[512];        // triangle fold of the low 9 bits of a level
    uint8_t mul[256][256];    // mul[a][c] = c * a / 255, truncated
};
constexpr MixTables MakeMixTables() {
    MixTables t{};
    for (int k = 0; k < 512; ++k) t.fold[k] = static_cast<uint8_t>(k < 256 ? k : 511 - k);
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
#if defined(__SSE2__)
    if constexpr (kBoundedLevel) return static_cast<uint32_t>(_mm_cvttsd_si32(_mm_set_sd(level))) & 511u;
#endif
    return static_cast<uint32_t>(vl::ToInt(level)) & 511u;
}

template <bool kShadow, bool kBoundedLevel>
MORSEL_INLINE void ShadePixel(const Setup& s, double P, int a, int r, int g, int b, uint8_t* out) {
    const double p = static_cast<float>(P / 16384.0);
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

#if defined(__SSE2__)
// Four pixels at once, the same arithmetic as ShadePixel: p rounded to a float, the
// levels in double precision, the processor's truncation (bounded levels only), the
// fold as an exclusive or with bit 8 spread over the low 8 bits, the clamp as a
// saturating pack, the alpha mix without division.
template <bool kShadow>
MORSEL_INLINE void ShadeFour(const Setup& s, const double* P, const uint8_t* in, uint8_t* out) {
    const __m128d scale = _mm_set1_pd(1.0 / 16384.0), K = _mm_set1_pd(s.cycleOffset);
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
#endif

#if defined(VL_HAS_AVX2)
bool g_avx2 = false;  // the processor runs AVX2 (set per frame)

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
    const __m256d scale = _mm256_set1_pd(1.0 / 16384.0), K = _mm256_set1_pd(s.cycleOffset);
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

// Per-row buffer of P for the four-pixel shading (a block has at most 8192 columns).
double g_rowP[8192];

// Shades columns [x0, x0 + n) of row y with P(i) of column x0 + i (P a function, or an
// array of the row's values). Each pixel is read just before it is written, as in plain
// row order; rows wholly inside the input buffer are read directly, and four pixels at a
// time where reading four before writing them cannot see a pixel this row writes
// (s.readAhead).
template <bool kShadow, bool kBoundedLevel, typename PatternFn>
MORSEL_INLINE void ShadeRow(const vl::Frame& f, const Setup& s, int32_t y, int32_t x0, int32_t n, PatternFn&& P) {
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
#if defined(__SSE2__)
        if (kBoundedLevel && s.readAhead) {
            const double* rowP = g_rowP;
            if constexpr (kArray) rowP = P;
            else for (int32_t k = 0; k < n; ++k) g_rowP[k] = P(k);
#if defined(VL_HAS_AVX2)
            if (g_avx2 && (!kShadow || s.brightnessIn16Bits)) {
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
#endif
        for (; i < n; ++i, in += 4, out += 4)
            ShadePixel<kShadow, kBoundedLevel>(s, at(i), in[0], in[1], in[2], in[3], out);
    } else {
        for (int32_t i = 0; i < n; ++i, out += 4) {
            const vl::Pixel px = vl::ReadInput(f, x0 + i, y);
            ShadePixel<kShadow, kBoundedLevel>(s, at(i), px.a, px.r, px.g, px.b, out);
        }
    }
}

// ---- Tables -----------------------------------------------------------------------

// Column tables of one block of up to kMaxCols columns, and the per-row arrays of the
// terms that depend on |x - centre| and |y - centre| only. Static: nothing is
// allocated per frame.
constexpr int32_t kMaxCols = 8192;
struct Tables {
    float first[kMaxCols];        // first term of u (Eggs, Cheese, Wall)
    double second[kMaxCols];      // second term of s (Butter, Marmelade, Sausage, Plate)
    int32_t angleIndex[kMaxCols];  // |x - angle centre| - its smallest value in the block
    double angleSign[2][kMaxCols];  // sign of the angle term: [row above the centre][column]
    int32_t distIndex[kMaxCols];  // |x - distance centre| - its smallest value in the block
    double angle[kMaxCols];       // per |dx| of the current row: the angle term, or PointAngle's arc tangent
    int32_t shareFrom[kMaxCols];  // per |dx|: the stored pair with the same ratio |dx| : |dy|, or -1
    int32_t unshared[kMaxCols];   // PointAngle: the |dx| - lo of the pairs of the row computed, ascending
    double termLeft[kMaxCols];    // PointAngle: per |dx| - lo, the angle term left of the centre ...
    double termRight[kMaxCols];   // ... and right of it, for the current row
    float dist[kMaxCols];         // per |dx| of the current row: the distance term
    double rowP[kMaxCols];        // per column of the current row, the pattern P
    int32_t pending[kMaxCols];    // a batch of terms to compute: where each goes
    double chain[kMaxCols];       // ... and its value along the chain of calls
};
Tables g_tables;

// Angle terms by the pair (|dx|, |dy|) for small pairs: a pair whose differences share
// a factor has the ratio, so the angle and the terms, of the reduced pair (its row
// |dy| / p was visited before). Four values per pair: one per quadrant for PointAngle.
constexpr int64_t kShareRows = 320, kShareCols = 512;
constexpr int64_t kSpareSlot = kShareRows * kShareCols * 4;
double g_shared[kSpareSlot + 1];

// Distance terms by the squared distance |dx|^2 + |dy|^2 (the chain depends on nothing
// else, and many pairs share a sum of squares), for squares below kSquares: one bit
// per square says that its term of the current frame is there.
constexpr int64_t kSquares = int64_t{1} << 21;
float g_bySquare[kSquares];
uint32_t g_squareKnown[kSquares / 32];

// Only a chain of three calls pays for the fetch from that table (its squares lie far
// apart): the shorter ones share only the mirrored pairs, for differences below kOctant.
// Row b holds the terms of the pairs (a, b) with a < b, each stored when the row
// |dy| = a was visited in the same block of columns (rowDone holds that block's stamp),
// so that a row reads its mirrored terms in order.
constexpr int64_t kOctant = 1024;
float g_octant[kOctant * kOctant];
uint32_t g_octantRowDone[kOctant];
uint32_t g_octantStamp = 0;

// The range of |x - c| over columns [x0, x0 + n), with each column's index into it.
struct Spread {
    int64_t lo, count;
};
Spread MirrorColumns(int64_t c, int32_t x0, int32_t n, int32_t* index) {
    const int64_t first = x0 - c, last = x0 + n - 1 - c;
    const int64_t absFirst = first < 0 ? -first : first, absLast = last < 0 ? -last : last;
    const int64_t lo = (first <= 0 && last >= 0) ? 0 : (absFirst < absLast ? absFirst : absLast);
    const int64_t hi = absFirst > absLast ? absFirst : absLast;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t d = x0 + i - c;
        index[i] = static_cast<int32_t>((d < 0 ? -d : d) - lo);
    }
    return {lo, hi - lo + 1};
}

// Visits every row once: about a centre row pc, |y - pc| = 0, 1, 2, ... with both
// rows of each distance together, so that the per-row arrays of |y - pc| serve both.
template <typename RowFn>
void ForRowsAbout(int32_t rows, int64_t pc, bool paired, RowFn&& row) {
    if (!paired) {
        for (int32_t y = 0; y < rows; ++y) row(y);
        return;
    }
    const int64_t top = pc, bottom = rows - 1 - pc;  // distances to row 0 and the last row
    const int64_t absTop = top < 0 ? -top : top, absBottom = bottom < 0 ? -bottom : bottom;
    const int64_t lo = (top >= 0 && bottom >= 0) ? 0 : (absTop < absBottom ? absTop : absBottom);
    const int64_t hi = absTop > absBottom ? absTop : absBottom;
    for (int64_t b = lo; b <= hi; ++b) {
        const int64_t below = pc + b, above = pc - b;
        if (below >= 0 && below < rows) row(static_cast<int32_t>(below));
        if (b > 0 && above >= 0 && above < rows) row(static_cast<int32_t>(above));
    }
}


// ---- The patterns -----------------------------------------------------------------

template <int M, bool kPointAngle, bool kShadow>
struct PatternRenderer {
    const vl::Frame& f;
    const Setup& s;
    int32_t x0 = 0, n = 0;
    Spread angleSpread{}, distSpread{};
    int64_t angleRow = -1, distRow = -1;   // |dy| the arrays hold
    int64_t firstRow = 0;                  // the smallest |dy| of the frame's rows
    bool sharing = false;                  // rows visited by increasing |dy|

    void FillColumns() {
        Tables& t = g_tables;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = x0 + i;
            if constexpr (FirstFromColumn(M)) t.first[i] = FirstOfColumn<M>(s, x);
            if constexpr (SecondFromColumn(M)) t.second[i] = SecondOfColumn<M>(s, x);
        }
        if constexpr (UsesAngle(M)) {
            angleSpread = MirrorColumns(s.angleCentreX, x0, n, t.angleIndex);
            for (int32_t i = 0; i < n; ++i) {
                const int64_t x = x0 + i;
                // AtanDegrees is odd in x - cx and in 1 / (y - cy) (a zero difference
                // counts as positive): the sign flips when exactly one is negative.
                t.angleSign[0][i] = x < s.angleCentreX ? -1.0 : 1.0;
                t.angleSign[1][i] = -t.angleSign[0][i];
            }
        }
        if constexpr (UsesDistance(M)) distSpread = MirrorColumns(s.distCx, x0, n, t.distIndex);
        if constexpr (UsesAngle(M)) keptCols = std::min(kShareCols, (angleSpread.lo + angleSpread.count - 1) / 2 + 1);
        angleRow = distRow = -1;
    }

    // Marks the pairs (a, b) of the row with a multiple of p as both differences, and
    // keeps p for the PointAngle rows of this pair.
    void ShareByFactor(int64_t b, int64_t p) {
        const int64_t rb = b / p;
        if (rb < firstRow || rb >= kShareRows) return;
        sharePrimes[shareCount++] = p;
        const int64_t lo = angleSpread.lo, end = angleSpread.lo + angleSpread.count;
        for (int64_t ra = (lo + p - 1) / p, a = ra * p; a < end && ra < kShareCols; ++ra, a += p)
            if (ra >= lo) g_tables.shareFrom[a - lo] = static_cast<int32_t>(rb * kShareCols + ra);
    }
    int64_t sharePrimes[16] = {};  // the distinct primes of |dy| below 65536: at most 6
    int32_t shareCount = 0;
    int32_t unsharedCount = 0;     // PointAngle: the pairs of this |dy| computed, in t.unshared

    // PointAngle keeps one term per quadrant: by pair row |dy|, the half above or below
    // the centre, |dx|, then right and left, so that each row writes a run of slots.
    static int64_t PointSlot(int64_t b, int64_t above, int64_t a) { return ((b * 2 + above) * kShareCols + a) * 2; }
    // The pairs worth keeping: a pair row |dy| reduces to |dy| / p for a factor p >= 2,
    // so only pairs up to half the largest |dy| and |dx| of the frame and block are read.
    int64_t keptRows = kShareRows, keptCols = kShareCols;
    int64_t maxDistRow = 0;  // the largest |y - distance centre| of the frame
    static constexpr bool kBySquare = DistanceSteps(M) > 2;  // distance terms by their square

    // The angle terms of row pair |dy| = b (PointAngle: its arc tangents), each either
    // from its reduced pair or computed; the computed ones run as one batch per call.
    void FillAngles(int64_t b) {
        if (b == angleRow) return;
        angleRow = b;
        Tables& t = g_tables;
        for (int64_t k = 0; k < angleSpread.count; ++k) t.shareFrom[k] = -1;
        shareCount = 0;
        if (sharing && b > 0 && b < 65536) {
            int64_t rest = b;
            for (int64_t p = 2; p * p <= rest; ++p) {
                if (rest % p) continue;
                ShareByFactor(b, p);
                while (rest % p == 0) rest /= p;
            }
            if (rest > 1) ShareByFactor(b, rest);
        }
        // Without branches on the sharing (it follows no pattern): every pair takes
        // its shared value and joins the batch, which keeps only the unshared ones.
        double* out = t.angle;
        int32_t m = 0;
        for (int64_t k = 0; k < angleSpread.count; ++k) {
            const int32_t from = t.shareFrom[k];
            if constexpr (!kPointAngle) out[k] = g_shared[from < 0 ? 0 : from];
            t.pending[m] = static_cast<int32_t>(k);
            t.chain[m] = static_cast<double>(angleSpread.lo + k);  // |dx|, exact
            m += from < 0;
        }
        const double dy = static_cast<double>(b);
        ForLanes(t.chain, m, [&](auto a) {
            using T = decltype(a);
            if constexpr (kPointAngle) return Splat<T>(dy) / a;
            else return RoundToFloat(a) / RoundToFloat(Splat<T>(dy));  // AtanDegrees' floats
        });
        for (int32_t j = 0; j < m; ++j) t.chain[j] = std::atan(t.chain[j]);
        if constexpr (kPointAngle) {
            for (int32_t j = 0; j < m; ++j) out[t.pending[j]] = t.chain[j];
            std::memcpy(t.unshared, t.pending, sizeof(int32_t) * static_cast<size_t>(m));
            unsharedCount = m;
        } else {
            // Degrees as a float, then on the 1024-step circle.
            RunChainFused<M, false>(
                s, t.chain, m, [&](int32_t j) { return t.chain[j]; },
                [](auto v) {
                    using T = decltype(v);
                    const T theta = RoundToFloat(v * Splat<T>(180.0) / Splat<T>(vl::kPi314));
                    return RoundToFloat(theta * Splat<T>(2.8444444444444446));
                },
                [&](int32_t j, double term) { out[t.pending[j]] = term; });
            // The pairs kept are those a later row can reduce to.
            if (b < keptRows && sharing)
                for (int64_t k = 0; k < angleSpread.count && angleSpread.lo + k < keptCols; ++k)
                    g_shared[b * kShareCols + angleSpread.lo + k] = out[k];
        }
    }

    // PointAngle's terms of the columns of row y (above or below the centre), by |dx|
    // for each half of the row (one quadrant each): from the reduced pairs, or computed
    // as one batch for the pairs FillAngles found unshared.
    void FillPointRow(bool above) {
        Tables& t = g_tables;
        const int64_t c = s.angleCentreX, lo = angleSpread.lo;
        // PointAngle's left half: x < cx above the centre row, x <= cx on or below it.
        const int32_t split = ColumnOf(c + (above ? 0 : 1));
        const int64_t half = int64_t{above};  // the row's half of a pair's slots; + 1 on the left
        // The |dx| - lo of each half: columns [0, split) and [split, n).
        int64_t leftBegin = 0, leftEnd = 0, rightBegin = 0, rightEnd = 0;
        if (split > 0) leftBegin = c - x0 - split + 1 - lo, leftEnd = c - x0 + 1 - lo;
        if (split < n) rightBegin = x0 + split - c - lo, rightEnd = x0 + n - c - lo;
        double* left = t.termLeft;
        double* right = t.termRight;
        for (int32_t f = 0; f < shareCount; ++f) {
            const int64_t p = sharePrimes[f], rb = angleRow / p;
            for (int64_t ra = (lo + p - 1) / p, a = ra * p; a < lo + angleSpread.count && ra < kShareCols; ++ra, a += p) {
                if (ra < lo) continue;
                const double* from = g_shared + PointSlot(rb, half, ra);
                left[a - lo] = from[1];
                right[a - lo] = from[0];
            }
        }
        const int32_t* unshared = t.unshared;
        auto firstAtOrAfter = [&](int64_t k) {
            return static_cast<int32_t>(std::lower_bound(unshared, unshared + unsharedCount, k) - unshared);
        };
        const int32_t leftFirst = firstAtOrAfter(leftBegin), leftLast = firstAtOrAfter(leftEnd);
        const int32_t rightFirst = firstAtOrAfter(rightBegin), rightLast = firstAtOrAfter(rightEnd);
        if (above) {
            PointTerms<true, true>(t.termLeft, leftFirst, leftLast);
            PointTerms<true, false>(t.termRight, rightFirst, rightLast);
        } else {
            PointTerms<false, true>(t.termLeft, leftFirst, leftLast);
            PointTerms<false, false>(t.termRight, rightFirst, rightLast);
        }
        // Stored under this pair too, for its multiples: the pairs kept are those a
        // later row can reduce to.
        const int64_t kept = keptCols - lo;
        if (angleRow < keptRows && sharing && kept > 0) {
            double* to = g_shared + PointSlot(angleRow, half, lo);
            for (int64_t k = leftBegin; k < std::min(leftEnd, kept); ++k) to[2 * k + 1] = left[k];
            for (int64_t k = rightBegin; k < std::min(rightEnd, kept); ++k) to[2 * k] = right[k];
        }
    }

    // The pattern of count columns where |x - angle centre| and |x - distance centre|
    // step by kA and kD (+1 or -1): the terms are read in order, not through the
    // columns' indices. An array runs from the term of the first column (step +1) or of
    // the last column (step -1) on.
    template <int kA, int kD>
    static MORSEL_INLINE void PatternOfRun(double* P, int32_t count, const double* angle, const float* dist,
                                           const double* second, double sign) {
        auto pattern = [&](auto a, auto d, auto sec, auto sg) {
            if constexpr (AngleIsFirst(M)) return a - sec;
            else if constexpr (UsesAngle(M) && AngleTermIsOdd(M) && !kPointAngle) return d - sg * a;
            else if constexpr (UsesAngle(M)) return d - a;
            else return d - sec;
        };
        int32_t k = 0;
#if defined(__SSE2__)
        // Two columns at a time; a run stepping by -1 reads its pair backwards.
        auto angles = [&](int32_t j) {
            if constexpr (!UsesAngle(M)) return _mm_setzero_pd();
            else if constexpr (kA > 0) return _mm_loadu_pd(angle + j);
            else {
                const __m128d v = _mm_loadu_pd(angle + (count - 2 - j));
                return _mm_shuffle_pd(v, v, 1);
            }
        };
        auto dists = [&](int32_t j) {
            if constexpr (!UsesDistance(M)) return _mm_setzero_pd();
            else if constexpr (kD > 0) return _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, dist[j + 1], dist[j]));
            else return _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, dist[count - 2 - j], dist[count - 1 - j]));
        };
        const Lanes sg{_mm_set1_pd(sign)};
        for (; k + 2 <= count; k += 2) {
            const Lanes sec{SecondFromColumn(M) ? _mm_loadu_pd(second + k) : _mm_setzero_pd()};
            _mm_storeu_pd(P + k, pattern(Lanes{angles(k)}, Lanes{dists(k)}, sec, sg).v);
        }
#endif
        for (; k < count; ++k) {
            const double a = UsesAngle(M) ? angle[kA > 0 ? k : count - 1 - k] : 0.0;
            const double d = UsesDistance(M) ? static_cast<double>(dist[kD > 0 ? k : count - 1 - k]) : 0.0;
            const double sec = SecondFromColumn(M) ? second[k] : 0.0;
            P[k] = pattern(a, d, sec, sign);
        }
    }

    // The pattern P of every column of the current row (its terms are ready), in up to
    // three runs split at the angle's and the distance's centre column.
    void RowPattern(bool above, double* P) {
        const Tables& t = g_tables;
        // First column of the right half: PointAngle counts x = cx to the left on and
        // below the centre row.
        const int64_t angleSplit = s.angleCentreX + (kPointAngle && !above ? 1 : 0);
        const int32_t a = UsesAngle(M) ? ColumnOf(angleSplit) : 0;
        const int32_t d = UsesDistance(M) ? ColumnOf(s.distCx) : 0;
        const int32_t cuts[4] = {0, std::min(a, d), std::max(a, d), n};
        for (int r = 0; r < 3; ++r) {
            const int32_t begin = cuts[r], count = cuts[r + 1] - begin;
            if (count <= 0) continue;
            const int64_t x = int64_t{x0} + begin;
            const bool angleRight = x >= angleSplit, distRight = x >= s.distCx;
            const double* angle = t.angle;
            const float* dist = t.dist;
            double sign = 1;
            if constexpr (UsesAngle(M)) {
                if constexpr (kPointAngle) angle = angleRight ? t.termRight : t.termLeft;
                angle += t.angleIndex[angleRight ? begin : begin + count - 1];
                sign = t.angleSign[above][begin];
            }
            if constexpr (UsesDistance(M)) dist += t.distIndex[distRight ? begin : begin + count - 1];
            const double* second = t.second + begin;
            if (angleRight && distRight) PatternOfRun<1, 1>(P + begin, count, angle, dist, second, sign);
            else if (angleRight) PatternOfRun<1, -1>(P + begin, count, angle, dist, second, sign);
            else if (distRight) PatternOfRun<-1, 1>(P + begin, count, angle, dist, second, sign);
            else PatternOfRun<-1, -1>(P + begin, count, angle, dist, second, sign);
        }
    }

    // The block's column index of x, clamped to [0, n].
    int32_t ColumnOf(int64_t x) const { return static_cast<int32_t>(std::clamp<int64_t>(x - x0, 0, n)); }

    // PointAngle's angles from their arc tangents A of |dy| / |dx| in v[0, count), all
    // of one quadrant: placed in the quadrant, rounded to a float, in degrees, then on
    // the 1024-step circle.
    template <bool kAbove, bool kLeft, typename T>
    static MORSEL_INLINE T PointPhi(T A) {
        auto placed = [&] {
            if constexpr (kAbove && kLeft) return A + Splat<T>(vl::kPi314);
            else if constexpr (kAbove) return Splat<T>(vl::kTwoPi628) - A;
            else if constexpr (kLeft) return Splat<T>(vl::kPi314) - A;
            else return A;
        };
        const T theta = RoundToFloat(RoundToFloat(placed()) * Splat<T>(180.0) / Splat<T>(vl::kPi314));
        return RoundToFloat(theta * Splat<T>(2.8444444444444446));
    }

    // The angle chain of the unshared pairs [first, last) of a half row, from their arc
    // tangents, stored by |dx| into the half's terms.
    template <bool kAbove, bool kLeft>
    void PointTerms(double* side, int32_t first, int32_t last) {
        Tables& t = g_tables;
        const int32_t* unshared = t.unshared + first;
        const double* A = t.angle;
        RunChainFused<M, false>(
            s, t.chain, last - first, [&](int32_t j) { return A[unshared[j]]; },
            [](auto a) { return PointPhi<kAbove, kLeft>(a); },
            [&](int32_t j, double term) { side[unshared[j]] = term; });
    }

    void FillDistances(int64_t b) {
        if (b == distRow) return;
        distRow = b;
        Tables& t = g_tables;
        float* out = t.dist;
        const int32_t b32 = static_cast<int32_t>(b);
        const int32_t bsq = vl::WrapMul(b32, b32);
        const int64_t lo = distSpread.lo, end = distSpread.lo + distSpread.count;
        int32_t m = 0;
        if constexpr (kBySquare) {
            // Without branches on the sharing (it follows no pattern): every pair takes
            // the stored term of its square (read only when it is there) and joins the
            // batch, which keeps only the unknown ones.
            for (int64_t a = lo; a < end; ++a) {
                const int32_t a32 = static_cast<int32_t>(a);
                const int32_t sq = vl::WrapAdd(vl::WrapMul(a32, a32), bsq);
                const uint32_t slot = static_cast<uint32_t>(sq) < kSquares ? static_cast<uint32_t>(sq) : 0u;
                const bool known = (g_squareKnown[slot >> 5] >> (slot & 31)) & 1u;
                out[a - lo] = g_bySquare[known ? slot : 0u];
                t.pending[m] = static_cast<int32_t>(a - lo);
                t.chain[m] = static_cast<double>(sq);
                m += !known;
            }
        } else {
            const bool mirrored = b < kOctant && b >= lo && b < end;
            for (int64_t a = lo; a < end; ++a) {
                if (mirrored && a < b && g_octantRowDone[a] == g_octantStamp) {
                    out[a - lo] = g_octant[b * kOctant + a];
                } else {
                    const int32_t a32 = static_cast<int32_t>(a);
                    t.pending[m] = static_cast<int32_t>(a - lo);
                    t.chain[m] = static_cast<double>(vl::WrapAdd(vl::WrapMul(a32, a32), bsq));
                    ++m;
                }
            }
        }
        // d: the square root in double precision, rounded to a float.
        RunChainFused<M, true>(
            s, t.chain, m, [&](int32_t j) { return t.chain[j]; },
            [](auto sq) { return RoundToFloat(SquareRoot(sq)); },
            [&](int32_t j, double term) { out[t.pending[j]] = static_cast<float>(term); });
        if constexpr (!kBySquare) {
            if (b < kOctant) {
                // Only for the later rows |dy| = a > b of the frame; the entries of a row
                // pair up the lines that the next rows write on.
                const int64_t last = std::min<int64_t>({end - 1, kOctant - 1, maxDistRow});
                for (int64_t a = std::max(lo, b + 1); a <= last; ++a) g_octant[a * kOctant + b] = out[a - lo];
                g_octantRowDone[b] = g_octantStamp;
            }
            return;
        }
        for (int32_t j = 0; j < m; ++j) {
            const int32_t a32 = static_cast<int32_t>(lo + t.pending[j]);
            const uint32_t sq = static_cast<uint32_t>(vl::WrapAdd(vl::WrapMul(a32, a32), bsq));
            if (sq == 0 || sq >= kSquares) continue;  // square 0 keeps slot 0 for the unknown
            g_bySquare[sq] = out[t.pending[j]];
            g_squareKnown[sq >> 5] |= 1u << (sq & 31);
        }
#if defined(__GNUC__)
        // The squares of the next |dy| lie far apart in the table: ask for them now,
        // while two rows are shaded, rather than wait for each when it is needed.
        const int32_t next = vl::WrapAdd(b32, 1), nextSq = vl::WrapMul(next, next);
        for (int64_t a = lo; a < end; ++a) {
            const int32_t a32 = static_cast<int32_t>(a);
            const uint32_t sq = static_cast<uint32_t>(vl::WrapAdd(vl::WrapMul(a32, a32), nextSq));
            __builtin_prefetch(g_bySquare + (sq < kSquares ? sq : 0u), 1);
        }
#endif
    }

    void Row(int32_t y) {
        const Tables& t = g_tables;
        constexpr bool kBoundedLevel = Bounded(M);
        if constexpr (FirstFromColumn(M)) {
            const double second = SecondOfRow<M>(s, y);
            ShadeRow<kShadow, kBoundedLevel>(f, s, y, x0, n,
                                             [&](int32_t i) { return static_cast<double>(t.first[i]) - second; });
            return;
        } else {
            const bool above = y < s.angleCentreY;
            if constexpr (UsesDistance(M)) {
                const int64_t dy = static_cast<int64_t>(y) - s.distCy;
                FillDistances(dy < 0 ? -dy : dy);
            }
            if constexpr (UsesAngle(M)) {
                const int64_t dy = y - s.angleCentreY;
                FillAngles(dy < 0 ? -dy : dy);
                if constexpr (kPointAngle) FillPointRow(above);
            }
            RowPattern(above, g_tables.rowP);
            ShadeRow<kShadow, kBoundedLevel>(f, s, y, x0, n, static_cast<const double*>(t.rowP));
        }
    }

    void Run(int32_t rows, int32_t cols, bool paired) {
        int64_t pc = 0;
        if constexpr (UsesAngle(M)) pc = s.angleCentreY;
        else if constexpr (UsesDistance(M)) pc = s.distCy;
        paired = paired && (UsesAngle(M) || UsesDistance(M));
        sharing = paired;
        firstRow = (pc >= 0 && pc < rows) ? 0 : std::min(std::llabs(pc), std::llabs(int64_t{rows} - 1 - pc));
        keptRows = std::min<int64_t>(kShareRows, std::max(std::llabs(pc), std::llabs(int64_t{rows} - 1 - pc)) / 2 + 1);
        // The terms of the last frame are forgotten; those of one block serve the next.
        if constexpr (UsesDistance(M) && kBySquare) std::memset(g_squareKnown, 0, sizeof g_squareKnown);
        maxDistRow = std::max(std::llabs(int64_t{s.distCy}), std::llabs(int64_t{rows} - 1 - s.distCy));
        for (x0 = 0; x0 < cols; x0 += kMaxCols) {
            n = cols - x0 < kMaxCols ? cols - x0 : kMaxCols;
            FillColumns();
            if constexpr (UsesDistance(M) && !kBySquare) {
                // A new stamp forgets the mirrored rows of the last block or frame.
                if (++g_octantStamp == 0) {
                    std::memset(g_octantRowDone, 0, sizeof g_octantRowDone);
                    g_octantStamp = 1;
                }
            }
            ForRowsAbout(rows, pc, paired, [&](int32_t y) { Row(y); });
        }
    }
};

// A popup value no choice names: the colour passes through the alpha mix unchanged;
// the output alpha follows Shadow as in every mode.
template <bool kShadow>
void RenderPassThrough(const vl::Frame& f, int32_t rows, int32_t cols) {
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) {
            const vl::Pixel in = vl::ReadInput(f, x, y);
            vl::StorePixel(vl::OutputPixel(f, x, y), kShadow ? in.a : 255, vl::AlphaMix(in.r, in.a, in.r),
                           vl::AlphaMix(in.g, in.a, in.g), vl::AlphaMix(in.b, in.a, in.b));
        }
}

template <int M, bool kShadow>
void RenderMode(const vl::Frame& f, const Setup& s, int32_t rows, int32_t cols, bool paired) {
    if constexpr (UsesAngle(M)) {
        if (s.pointAngle) return PatternRenderer<M, true, kShadow>{f, s}.Run(rows, cols, paired);
    }
    PatternRenderer<M, false, kShadow>{f, s}.Run(rows, cols, paired);
}

template <bool kShadow>
void RenderShadow(const vl::Frame& f, const Setup& s, int32_t rows, int32_t cols, bool paired) {
    switch (s.mode) {
        case kEggs: return RenderMode<kEggs, kShadow>(f, s, rows, cols, paired);
        case kCheese: return RenderMode<kCheese, kShadow>(f, s, rows, cols, paired);
        case kButter: return RenderMode<kButter, kShadow>(f, s, rows, cols, paired);
        case kMarmelade: return RenderMode<kMarmelade, kShadow>(f, s, rows, cols, paired);
        case kSausage: return RenderMode<kSausage, kShadow>(f, s, rows, cols, paired);
        case kFlower: return RenderMode<kFlower, kShadow>(f, s, rows, cols, paired);
        case kMagnolia: return RenderMode<kMagnolia, kShadow>(f, s, rows, cols, paired);
        case kButterfly: return RenderMode<kButterfly, kShadow>(f, s, rows, cols, paired);
        case kPlate: return RenderMode<kPlate, kShadow>(f, s, rows, cols, paired);
        case kWall: return RenderMode<kWall, kShadow>(f, s, rows, cols, paired);
        default: return RenderPassThrough<kShadow>(f, rows, cols);
    }
}

// Rows may be visited out of order unless the input and output buffers overlap in a
// way where a write could reach a pixel that is read later (the same buffer with the
// same stride is safe: each pixel reads only itself, just before it is written).
bool RowsMayBeReordered(const vl::Frame& f, int32_t rows, int32_t cols) {
    if (!f.in || f.inBytes <= 0 || rows <= 0 || cols <= 0) return true;
    if (f.in == f.out && f.inRowbytes == f.outRowbytes) return true;
    const uintptr_t inLo = reinterpret_cast<uintptr_t>(f.in), inHi = inLo + static_cast<uintptr_t>(f.inBytes);
    const uintptr_t outLo = reinterpret_cast<uintptr_t>(f.out);
    const uintptr_t outHi = outLo + static_cast<uintptr_t>(static_cast<int64_t>(rows) * f.outRowbytes);
    return outHi <= inLo || inHi <= outLo;
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, kParams);
}

#if defined(__GNUC__) && defined(__i386__)
// The host may call with a stack aligned to 4 bytes only; the vector code needs 16.
__attribute__((force_align_arg_pointer))
#endif
struct EffectInstance {
    vl::Generator generator;
};

EffectInstance* NewEffectInstance() { return new (std::nothrow) EffectInstance; }
void DeleteEffectInstance(EffectInstance* instance) { delete instance; }
vl::Generator& GeneratorOf(EffectInstance& instance) { return instance.generator; }

void RenderInstance(EffectInstance&, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame frame = vl::MakeFrame(params, output);
    Setup s = MakeSetup(params, output);
    int32_t rows, cols;
    LoopCounts(frame, &rows, &cols);
    const bool paired = RowsMayBeReordered(frame, rows, cols);
    s.readAhead = paired;
#if defined(VL_HAS_AVX2)
    g_avx2 = vl::CpuHasAvx2();
#endif
    if (s.shadow) RenderShadow<true>(frame, s, rows, cols, paired);
    else RenderShadow<false>(frame, s, rows, cols, paired);
}
