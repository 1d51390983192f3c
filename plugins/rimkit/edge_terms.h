// "Edge Tool"'s fast routine: the kernels, the per-frame values only it needs, and the
// edge offset of one pixel built from the terms of its column and its row.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "effect.h"
#include "frame.h"
#include "generator.h"
#include "rimkit.h"
#include "vlmath.h"

namespace rimkit {

// The kernels are the modes, and "Wave Edge" and "Cutline Edge" from "4 Factor"
// kColumnsFromFactor4 up in their column-wise forms.
constexpr int kWaveColumns = kModeCount;
constexpr int kCutlineColumns = kModeCount + 1;
// A popup value no choice names: no shape, every pixel passes through the alpha mix.
constexpr int kPassThrough = -1;

// Every table serves frames up to this many columns (padding included) and rows.
constexpr int32_t kMaxColumns = vl::kMaxFrameSide;
constexpr int32_t kMaxBand = 4096;     // |"3 Factor"| the band table covers
constexpr int32_t kMaxBubble = 1000;   // the largest Bubble divisor
constexpr int kDraws = 32768;          // results of the random generator
constexpr int32_t kMinGrainyPixels = 16384;  // smaller frames draw faster than the grain table fills
constexpr int32_t kSineAmplitude = 512;      // |Sin1024|, |Cos1024| at most

// Remainder by a divisor fixed for the frame, without a division instruction: the
// quotient estimated in double precision is off by at most one (|a| / d < 2^31 and the
// estimate's relative error is below 2^-51), and the remainder is corrected by one d.
// Divisors whose magnitude exceeds 2^30 take SafeMod.
struct Divisor {
    int32_t d = 0;
    uint32_t ad = 0;   // |d|
    double inv = 0;    // 1 / |d|
    bool fast = false; // 2 <= |d| <= 2^30
};

inline Divisor MakeDivisor(int32_t d) {
    Divisor v;
    v.d = d;
    v.ad = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
    v.fast = v.ad >= 2 && v.ad <= (1u << 30);
    v.inv = v.fast ? 1.0 / v.ad : 0;
    return v;
}

// Equal to SafeMod(a, v.d): the sign of the dividend, 0 for a divisor of 0 or +-1.
inline int32_t Mod(int32_t a, const Divisor& v) {
    if (!v.fast) return SafeMod(a, v.d);
    const uint32_t ua = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    const uint32_t q = static_cast<uint32_t>(static_cast<double>(ua) * v.inv);
    uint32_t r = ua - q * v.ad;  // in (-|d|, 2|d|), wrapped
    if (static_cast<int32_t>(r) < 0) r += v.ad;
    else if (r >= v.ad) r -= v.ad;
    return a < 0 ? -static_cast<int32_t>(r) : static_cast<int32_t>(r);
}

// The frame's values and what the fast routine derives from them for its tables.
struct RenderSetup : Setup {
    Divisor modF3, modM7;
    const float* bandE = nullptr;     // offset by band remainder, centred on remainder 0
    const float* bubbleE = nullptr;   // "Bubble Edge": offset by remainder, centred on 0
    const float* grainS1 = nullptr;   // "Grainy Edge": both sines by the generator's result
    const float* grainS2 = nullptr;
    const float* woodE = nullptr;     // "Woodcut Edge": offset by (cr, cb), see WoodIndex
    int32_t memoFrom = 0, memoTo = 0;  // the values of |x - hw| a row visits
    // "Curved Edge": |n| up to this take a1 and a2 from the instance's tables; -1: none.
    int32_t curveReach = -1;
};

// "Woodcut Edge": the table index of a pair of chroma values.
constexpr int32_t kWoodRows = 1 - 2 * kChromaRMin, kWoodCols = 1 - 2 * kChromaBMin;
inline int32_t WoodIndex(int32_t cr, int32_t cb) { return (cr - kChromaRMin) * kWoodCols + (cb - kChromaBMin); }

// Kernels whose offset folds a per-pixel value through Band.
constexpr bool UsesBand(int kernel) {
    return kernel == kWave || kernel == kWaveColumns || kernel == kWobble || kernel == kWildSide ||
           kernel == kCave || kernel == kJungle;
}
// Kernels that take the angle about the Center point per pixel.
constexpr bool UsesAngle(int kernel) { return kernel == kWonder || kernel == kTooth || kernel == kCurved; }
// Kernels with a term that depends only on the distance from the frame middle, which a
// row shares between columns x and 2 hw - x (and with its mirror row about hh): it is
// computed once per distance.
constexpr bool UsesRowMemo(int kernel) { return kernel == kWonder || kernel == kJungle; }
// Kernels that index row buffers by |x - hw|.
constexpr bool UsesMemoSpan(int kernel) { return UsesRowMemo(kernel) || kernel == kCurved; }

template <bool Tabled>
inline float BandOffset(const RenderSetup& s, double V) {
    if constexpr (Tabled) return s.bandE[Mod(ToInt(V), s.modF3)];
    const int32_t r = SafeMod(ToInt(V), s.F3);
    return static_cast<float>(Band(s, r) / s.q);
}

// Terms of one column or one row.
struct Terms {
    double d0, d1;
    float f;
    int32_t i;
    int32_t dm2;   // squared distance from the frame middle on this axis
    int32_t dc2;   // squared distance from the Center point on this axis
    int32_t rest;  // W - x or H - y
};

// The distances of position v on an axis whose middle, Center and extent are given.
inline Terms AxisTerms(int32_t v, int32_t middle, int32_t centre, int32_t extent) {
    Terms t{};
    const int32_t dm = WrapSub(v, middle), dc = WrapSub(v, centre);
    t.dm2 = WrapMul(dm, dm);
    t.dc2 = WrapMul(dc, dc);
    t.rest = WrapSub(extent, v);
    return t;
}

template <int K>
inline Terms ColumnTerms(const RenderSetup& s, int32_t x) {
    Terms t = AxisTerms(x, s.hw, s.cx, s.W);
    if constexpr (K == kWave) {
        t.d0 = vl::Cos1024(static_cast<float>(static_cast<double>(x) * s.Bx)) / 8;
    } else if constexpr (K == kWaveColumns) {
        t.d0 = static_cast<float>(static_cast<double>(x) * s.Dx);
    } else if constexpr (K == kCutlineColumns) {
        t.f = static_cast<float>(Band(s, SafeMod(ToInt(static_cast<float>(static_cast<double>(x) * s.Dx)), s.F3)) / s.q);
    } else if constexpr (K == kWonder) {
        t.d0 = vl::Sin1024(static_cast<float>(WrapMul(s.X, x)));
    } else if constexpr (K == kChopper) {
        t.d0 = vl::Sin1024(static_cast<float>(std::sqrt(static_cast<double>(WrapMul(x, s.F3))) * s.X));
    } else if constexpr (K == kWobble) {
        t.f = static_cast<float>(vl::Cos1024(static_cast<float>(SafeDiv(WrapMul(x, s.X), 4))) / 8);
    } else if constexpr (K == kWildSide) {
        t.f = static_cast<float>(vl::Cos1024(static_cast<float>(static_cast<double>(x) * s.Bx)) / 8);
    } else if constexpr (K == kBubble) {
        t.i = WrapMul(SafeMod(x, s.X), SafeMod(x, s.F4));
    } else if constexpr (K == kRipped) {
        t.f = static_cast<float>(
            vl::Sin1024(static_cast<float>(s.Y * (s.Q8 / (static_cast<double>(WrapMul(x, x)) + s.P8)))));
    } else if constexpr (K == kCave) {
        t.f = static_cast<float>(vl::Tan1024(static_cast<float>(SafeDiv(WrapMul(x, s.X), 4))) / 8);
    } else if constexpr (K == kCurved) {
        const int16_t a2 = static_cast<int16_t>(static_cast<uint16_t>(static_cast<int16_t>(x)) * 2u);
        t.d0 = vl::Cos1024(a2);
        t.d1 = vl::Sin1024(a2);
    }
    return t;
}

template <int K>
inline Terms RowTerms(const RenderSetup& s, int32_t y) {
    Terms t = AxisTerms(y, s.hh, s.cy, s.H);
    if constexpr (K == kWave) {
        t.d0 = static_cast<double>(y) * s.Cy;
    } else if constexpr (K == kWaveColumns) {
        t.d0 = vl::Cos1024(static_cast<float>(SafeDiv(WrapMul(y, s.Y), 4))) / 8;
    } else if constexpr (K == kCutline) {
        t.f = static_cast<float>(Band(s, SafeMod(ToInt(static_cast<float>(static_cast<double>(y) * s.Cy)), s.F3)) / s.q);
    } else if constexpr (K == kWonder) {
        t.d0 = vl::Sin1024(static_cast<float>(WrapMul(s.Y, y)));
    } else if constexpr (K == kChopper) {
        t.d0 = vl::Sin1024(static_cast<float>(std::sqrt(static_cast<double>(WrapMul(y, s.F4))) * s.Y));
    } else if constexpr (K == kWobble) {
        t.d0 = vl::Sin1024(static_cast<float>(SafeDiv(WrapMul(y, s.Y), 4))) / 8;
    } else if constexpr (K == kWildSide) {
        t.d0 = vl::Sin1024(static_cast<float>(static_cast<double>(y) * s.Cy)) / 8;
    } else if constexpr (K == kBubble) {
        t.i = WrapMul(SafeMod(y, s.Y), SafeMod(y, s.F4));
    } else if constexpr (K == kCave) {
        t.i = SafeDiv(ToInt(vl::Sin1024(static_cast<float>(SafeDiv(WrapMul(y, s.Y), 8)))), 8);
    } else if constexpr (K == kJungle) {
        t.i = SafeDiv(ToInt(vl::Tan1024(static_cast<float>(SafeDiv(WrapMul(y, s.Y), 8)))), 8);
    } else if constexpr (K == kCurved) {
        t.i = static_cast<int16_t>(y);
    }
    return t;
}

inline double MiddleDistance(const Terms& c, const Terms& r) {
    return std::sqrt(static_cast<double>(WrapAdd(c.dm2, r.dm2)));
}

inline float Angle(const RenderSetup& s, int32_t x, int32_t y) {
    return static_cast<float>(vl::PointAngle(static_cast<float>(x), static_cast<float>(y), s.cx, s.cy));
}

// "Wonder Edge": the sine of the distance; "Jungle Edge": the tangent term t1.
template <int K>
inline double DistanceTerm(const RenderSetup& s, const Terms& c, const Terms& r) {
    if constexpr (K == kWonder) {
        return static_cast<float>(vl::Sin1024(static_cast<float>(MiddleDistance(c, r) * s.F3)));
    } else {
        return static_cast<float>(vl::Tan1024(static_cast<float>(MiddleDistance(c, r) * s.X / 4)) / 8);
    }
}

// The edge offset e (px) of one pixel: from the per-frame tables (Tabled) or direct.
// The generator is drawn from by "Grainy Edge" on the direct path only.
template <int K, bool Tabled>
inline float Edge(const RenderSetup& s, const Terms& c, const Terms& r, int32_t x, int32_t y, const vl::Pixel& p,
                  vl::Generator& generator) {
    if constexpr (K == kWave || K == kWaveColumns) {
        return BandOffset<Tabled>(s, static_cast<float>(Abs(c.d0 - r.d0)));
    } else if constexpr (K == kCutline) {
        return r.f;
    } else if constexpr (K == kCutlineColumns) {
        return c.f;
    } else if constexpr (K == kWonder) {
        const float s1 = static_cast<float>(c.d0 - r.d0);
        const double s2 = DistanceTerm<K>(s, c, r);
        const float s3 = static_cast<float>(vl::Sin1024(
            static_cast<float>(static_cast<double>(Angle(s, x, y)) * (static_cast<double>(s.F4) * 1024 / 360))));
        return static_cast<float>(((s2 - s3 + s1) / s.q) * 2);
    } else if constexpr (K == kChopper) {
        return static_cast<float>((c.d0 - r.d0) / s.q);
    } else if constexpr (K == kWobble || K == kWildSide) {
        return BandOffset<Tabled>(s, Abs(c.f - r.d0));
    } else if constexpr (K == kTooth) {
        const double rc = MiddleDistance(c, r);
        const double theta = Angle(s, x, y);
        const double u = Abs(1024 - theta * (static_cast<double>(s.F3) * 1024 / 360) - rc);
        const double v = Abs(s.D - rc * s.F4 - theta * kToothAngleWeight);
        const float sv = static_cast<float>(vl::Sin1024(static_cast<float>(s.X * u)));
        const float d = static_cast<float>(sv - vl::Sin1024(static_cast<float>(s.Y * v)));
        return static_cast<float>(static_cast<double>(d) / s.q6);
    } else if constexpr (K == kBubble) {
        if constexpr (Tabled) return s.bubbleE[Mod(WrapAdd(c.i, r.i), s.modM7)];
        const int32_t rem = SafeMod(WrapAdd(c.i, r.i), s.m7);
        return static_cast<float>(rem / static_cast<double>(s.q));
    } else if constexpr (K == kRipped) {
        const float s2 = static_cast<float>(
            vl::Sin1024(static_cast<float>(s.F4 * (s.S8 / (static_cast<double>(WrapMul(x, y)) + s.R8)))));
        return static_cast<float>((static_cast<double>(c.f) - s2) / s.q);
    } else if constexpr (K == kGrainy) {
        // (The tabled path draws a row at a time: FillEdges.)
        const float u = static_cast<float>(generator.Range(0, static_cast<float>(s.F3)));
        const float s1 = static_cast<float>(vl::Sin1024(static_cast<float>(static_cast<double>(u) * s.X)));
        const float w = static_cast<float>(generator.Range(0, static_cast<float>(s.F4)));
        const float s2 = static_cast<float>(vl::Cos1024(static_cast<float>(static_cast<double>(w) * s.Y)));
        return static_cast<float>((static_cast<double>(s1) - s2) / s.q);
    } else if constexpr (K == kWoodcut) {
        // (The tabled path looks the offset up by the two chroma values: FillEdges.)
        const int32_t cb = ChromaB(p.r, p.g, p.b), cr = ChromaR(p.r, p.g, p.b);
        const int32_t n = WrapAdd(SafeMod(WrapMul(s.kr, cr), s.X), SafeMod(WrapMul(s.kb, cb), s.Y));
        return static_cast<float>(static_cast<double>(WrapMul(n, 64)) / s.q);
    } else if constexpr (K == kCave) {
        return BandOffset<Tabled>(s, Abs(static_cast<double>(c.f) - r.i));
    } else if constexpr (K == kJungle) {
        return BandOffset<false>(s, Abs(DistanceTerm<K>(s, c, r) - r.i));
    } else if constexpr (K == kCurved) {
        const int32_t sc = ToInt(c.d0 * r.i), ss = ToInt(c.d1 * r.i);
        const float a1 = static_cast<float>(vl::Sin1024(static_cast<float>(WrapMul(sc, s.X))) / 4);
        const float a2 = static_cast<float>(vl::Sin1024(static_cast<float>(WrapMul(ss, s.Y))) / 4);
        const float s1 = static_cast<float>(static_cast<double>(a1) - a2);
        const double rc = MiddleDistance(c, r);
        const float th = static_cast<float>(Angle(s, x, y));
        const float b1 = static_cast<float>(
            vl::Sin1024(static_cast<float>(std::sqrt(rc * rc + static_cast<double>(th) * th) * s.F3)) / 4);
        const float b2 =
            static_cast<float>(vl::Sin1024(static_cast<float>(vl::AtanDegrees(th, static_cast<float>(rc)) * s.F4)) / 4);
        return static_cast<float>(((static_cast<double>(b1) - b2 + s1) / s.q) * 2);
    }
}

// Outside the displaced shape (before "Invert"). A NaN offset fails every test: inside.
template <bool Circular>
inline bool Outside(const RenderSetup& s, const Terms& c, const Terms& r, int32_t x, int32_t y, float e) {
    if constexpr (Circular) {
        return std::sqrt(static_cast<double>(WrapAdd(c.dc2, r.dc2))) - e > s.rad;
    } else {
        return (static_cast<double>(x) - e - s.ox < s.mx) | (static_cast<double>(y) - e - s.oy < s.my) |
               (static_cast<double>(c.rest) - e + s.ox < s.mx) | (static_cast<double>(r.rest) - e + s.oy < s.my);
    }
}

// Sin1024(t) = 512 sin(t x 6.28 / 1024): the argument in radians, formed as Sin1024 forms it.
inline double Radians1024(float t) { return static_cast<double>(t) * vl::kTwoPi628 / 1024.0; }

// The library's sine of a row of arguments, in place: the calls alone in their loop, so
// that the arithmetic around them runs in loops of its own.
inline void SinLoop(double* radians, int32_t n) {
    for (int32_t x = 0; x < n; ++x) radians[x] = std::sin(radians[x]);
}

inline uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
inline float FloatBits(uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

}  // namespace rimkit
