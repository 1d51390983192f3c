// "Edge Tool": a rectangle or circle about the Center point whose border is pushed in
// and out pixel by pixel by one of fourteen edge functions; the pixels outside it
// (inside with "Invert") take the colour, weighted by their own alpha, and become
// transparent.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <new>

#include "effect.h"
#include "frame.h"
#include "params.h"
#include "generator.h"

namespace {
vl::Generator* g_generator = nullptr;
}  // namespace

namespace {

using vl::MapRange;
using vl::SafeDiv;
using vl::SafeMod;
using vl::ToInt;
using vl::WrapAdd;
using vl::WrapMul;
using vl::WrapSub;

// The colour's alpha byte is whatever the "Invert" checkbox left in the record: 0.
const vl::ParamSpec kParams[] = {
    vl::Popup("Effect",
              "Wave Edge|Cutline Edge|Wonder Edge|Chopper Edge|Wobble Edge|WildSide Edge|Tooth Edge|"
              "Bubble Edge|Ripped Edge|Grainy Edge|Woodcut Edge|Cave Edge|Jungle Edge|Curved Edge"),
    vl::Point("Center"),
    vl::FloatSlider("X factor", 0, 128, 61, 0),
    vl::FloatSlider("Y factor", 0, 128, 110, 0),
    vl::FloatSlider("Intensity", 1, 64, 48, 0),
    vl::FloatSlider("3 Factor", 0, 255, 200, 0),
    vl::FloatSlider("4 Factor", 0, 255, 97, 0),
    vl::FloatSlider("Width", 0, 511, 400, 0),
    vl::FloatSlider("Height", 0, 511, 400, 0),
    vl::Checkbox("Circular"),
    vl::Checkbox("Invert"),
    vl::Color("Color"),
};

enum Mode {
    kWave,
    kCutline,
    kWonder,
    kChopper,
    kWobble,
    kWildSide,
    kTooth,
    kBubble,
    kRipped,
    kGrainy,
    kWoodcut,
    kCave,
    kJungle,
    kCurved,
    // "Wave Edge" and "Cutline Edge" from "4 Factor" 128 up: their column-wise forms.
    kWaveColumns,
    kCutlineColumns,
};

// A popup value no choice names: no shape, every pixel passes through the alpha mix.
constexpr int kPassThrough = -1;

// Fixed storage for the per-frame tables; wider frames take the direct path.
constexpr int32_t kMaxColumns = 8192;
constexpr int32_t kMaxBand = 4096;   // |"3 Factor"| the band table covers
constexpr int32_t kMaxBubble = 1000;  // the largest Bubble divisor
constexpr int kDraws = 32768;         // results of the random generator
constexpr int32_t kMinGrainyPixels = 16384;  // smaller frames draw faster than tables fill

// |v| by test and negation: a NaN passes through.
inline double Abs(double v) { return v < 0 ? -v : v; }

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

struct Setup {
    int32_t X, Y, I, F3, F4;
    int16_t cx, cy;
    bool invert;
    uint8_t K[3];         // the colour's red, green, blue
    int32_t W, H, hw, hh;
    float q, q6;          // edge divisors (Intensity)
    float Bx, Cy, Dx;
    float P8, Q8, R8, S8;  // "Ripped Edge" curve constants
    float mx, my, rad;     // rectangle margins (px), circle radius (px)
    double D;              // half-diagonal of the frame (px)
    int32_t ox, oy;        // Center point's shift from the frame middle (px)
    int32_t m7, kr, kb;
    const float* bandE;    // offset from band remainder, centred on remainder 0
    int32_t memoFrom, memoTo;  // the values of |x - hw| a row visits
    int32_t curveRows;     // "Curved Edge": rows |y| up to this take a1 and a2 from tables; -1: none
    Divisor modF3, modM7;
};

// "Curved Edge": a1 = Sin1024(ScaledCos(x, y) x X) / 4 depends only on the integer ScaledCos,
// which lies within 512 |y| of 0; a2 likewise on ScaledSin. Tables by that integer's
// magnitude, the sign applied after (Sin1024 is odd, so the value of -n is minus that of n
// while n x X does not wrap), for frames of up to kCurveRows + 1 rows.
constexpr int32_t kCurveRows = 2160;
constexpr int32_t kCurveReach = 512 * kCurveRows;
constexpr int32_t kCurveMaxFactor = 1800;  // |X|, |Y| whose products stay below 2^31
uint32_t g_curveA[kCurveReach + 1];  // float bits
uint32_t g_curveB[kCurveReach + 1];
// The columns by |Cos1024(2x)| and by |Sin1024(2x)|, with those values in that order.
uint16_t g_curveCosOrder[8192], g_curveSinOrder[8192];
double g_curveCos[8192], g_curveSin[8192];
uint32_t g_rowA1[8192], g_rowA2[8192];  // float bits
// A row's ScaledCos and ScaledSin values and their entries, in the columns' sorted order.
int32_t g_curveIndexA[8192], g_curveIndexB[8192];
uint32_t g_curveValueA[8192], g_curveValueB[8192];  // float bits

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

// Band offset table, by remainder + kMaxBand.
float g_bandE[2 * kMaxBand + 1];
float g_bubbleE[2 * kMaxBubble + 1];
// "Grainy Edge": both sines depend only on the generator's result.
float g_grainS1[kDraws];
float g_grainS2[kDraws];
// "Woodcut Edge": the two remainders by the chroma values (cr in -77..77, cb in -55..55).
int32_t g_woodR[155];
int32_t g_woodB[111];
float g_woodE[155 * 111];  // the offset by (cr + 77) x 111 + cb + 55

inline double Band(const Setup& s, int32_t remainder) {
    return vl::Sin1024(static_cast<float>(
        MapRange(static_cast<float>(remainder), 0, static_cast<float>(s.F4), 0, 512)));
}

template <bool Tabled>
inline float BandOffset(const Setup& s, double V) {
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

template <int K>
inline Terms ColumnTerms(const Setup& s, int32_t x) {
    Terms t{};
    const int32_t dm = WrapSub(x, s.hw), dc = WrapSub(x, s.cx);
    t.dm2 = WrapMul(dm, dm);
    t.dc2 = WrapMul(dc, dc);
    t.rest = WrapSub(s.W, x);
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
inline Terms RowTerms(const Setup& s, int32_t y) {
    Terms t{};
    const int32_t dm = WrapSub(y, s.hh), dc = WrapSub(y, s.cy);
    t.dm2 = WrapMul(dm, dm);
    t.dc2 = WrapMul(dc, dc);
    t.rest = WrapSub(s.H, y);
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

inline float Angle(const Setup& s, int32_t x, int32_t y) {
    return static_cast<float>(vl::PointAngle(static_cast<float>(x), static_cast<float>(y), s.cx, s.cy));
}

// Kernels with a term that depends only on the distance from the frame middle, which a
// row shares between columns x and 2 hw - x (and with its mirror row about hh): it is
// computed once per distance.
constexpr bool UsesRowMemo(int kernel) { return kernel == kWonder || kernel == kJungle; }
// Kernels that index row buffers by |x - hw|.
constexpr bool UsesMemoSpan(int kernel) { return UsesRowMemo(kernel) || kernel == kCurved; }

// The row's distance term by |x - hw|.
double g_rowMemo[kMaxColumns];
float g_rowS1[kMaxColumns];  // "Curved Edge": a row's s1
// "Curved Edge": the row's rc by |x - hw|, and rc rounded to a float (as AtanDegrees takes it).
double g_curveRc[kMaxColumns], g_curveRcF[kMaxColumns];

// "Wonder Edge": the sine of the distance; "Jungle Edge": the tangent term t1.
template <int K>
inline double DistanceTerm(const Setup& s, const Terms& c, const Terms& r) {
    if constexpr (K == kWonder) {
        return static_cast<float>(vl::Sin1024(static_cast<float>(MiddleDistance(c, r) * s.F3)));
    } else {
        return static_cast<float>(vl::Tan1024(static_cast<float>(MiddleDistance(c, r) * s.X / 4)) / 8);
    }
}

// The edge offset e (px) of one pixel: tabled (the per-frame tables filled) or direct.
template <int K, bool Tabled>
inline float Edge(const Setup& s, const Terms& c, const Terms& r, int32_t x, int32_t y, const vl::Pixel& p) {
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
        const double v = Abs(s.D - rc * s.F4 - theta * 2.8444444444444446);
        const float sv = static_cast<float>(vl::Sin1024(static_cast<float>(s.X * u)));
        const float d = static_cast<float>(sv - vl::Sin1024(static_cast<float>(s.Y * v)));
        return static_cast<float>(static_cast<double>(d) / s.q6);
    } else if constexpr (K == kBubble) {
        if constexpr (Tabled) return g_bubbleE[Mod(WrapAdd(c.i, r.i), s.modM7) + kMaxBubble];
        const int32_t rem = SafeMod(WrapAdd(c.i, r.i), s.m7);
        return static_cast<float>(rem / static_cast<double>(s.q));
    } else if constexpr (K == kRipped) {
        const float s2 = static_cast<float>(
            vl::Sin1024(static_cast<float>(s.F4 * (s.S8 / (static_cast<double>(WrapMul(x, y)) + s.R8)))));
        return static_cast<float>((static_cast<double>(c.f) - s2) / s.q);
    } else if constexpr (K == kGrainy) {
        // (The tabled path draws a row at a time: FillEdges.)
        const float u = static_cast<float>(g_generator->Range(0, static_cast<float>(s.F3)));
        const float s1 = static_cast<float>(vl::Sin1024(static_cast<float>(static_cast<double>(u) * s.X)));
        const float w = static_cast<float>(g_generator->Range(0, static_cast<float>(s.F4)));
        const float s2 = static_cast<float>(vl::Cos1024(static_cast<float>(static_cast<double>(w) * s.Y)));
        return static_cast<float>((static_cast<double>(s1) - s2) / s.q);
    } else if constexpr (K == kWoodcut) {
        // Exact integer forms of the chroma quotients: both truncate toward zero. (The
        // tabled path looks the offset up by the two: FillEdges.)
        const int32_t cb = (-19 * p.r - 37 * p.g + 56 * p.b) / 256;
        const int32_t cr = (78 * p.r - 65 * p.g - 13 * p.b) / 256;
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
inline bool Outside(const Setup& s, const Terms& c, const Terms& r, int32_t x, int32_t y, float e) {
    if constexpr (Circular) {
        return std::sqrt(static_cast<double>(WrapAdd(c.dc2, r.dc2))) - e > s.rad;
    } else {
        return (static_cast<double>(x) - e - s.ox < s.mx) | (static_cast<double>(y) - e - s.oy < s.my) |
               (static_cast<double>(c.rest) - e + s.ox < s.mx) | (static_cast<double>(r.rest) - e + s.oy < s.my);
    }
}

// Coloured: the colour over the input colour by the input alpha, alpha 0.
inline void Store(uint8_t* out, const vl::Pixel& p, bool coloured, const uint8_t K[3]) {
    const int cr = coloured ? K[0] : p.r, cg = coloured ? K[1] : p.g, cb = coloured ? K[2] : p.b;
    vl::StorePixel(out, coloured ? 0 : p.a, vl::AlphaMix(cr, p.a, p.r), vl::AlphaMix(cg, p.a, p.g),
                   vl::AlphaMix(cb, p.a, p.b));
}

// The store without a branch on the mask (which follows the offsets' noise in most
// modes): red, green and blue in 16-bit lanes of one 64-bit word, each lane's product
// below 2^16, and v / 255 = (v + 1 + (v >> 8)) >> 8 for every v up to 255 x 255.
constexpr uint64_t kLaneOnes = 0x0000000100010001ull, kLaneLow8 = 0x000000FF00FF00FFull;

inline uint64_t Lanes(uint32_t r, uint32_t g, uint32_t b) {
    return r | (static_cast<uint64_t>(g) << 16) | (static_cast<uint64_t>(b) << 32);
}

inline uint64_t LaneDiv255(uint64_t v) { return ((v + kLaneOnes + ((v >> 8) & kLaneLow8)) >> 8) & kLaneLow8; }

inline void StoreMasked(uint8_t* out, const uint8_t* in, bool coloured, uint64_t colourLanes) {
    const uint32_t a = in[0];
    const uint64_t input = Lanes(in[1], in[2], in[3]);
    const uint64_t m = 0 - static_cast<uint64_t>(coloured);
    const uint64_t chosen = (colourLanes & m) | (input & ~m);
    const uint64_t mixed = LaneDiv255(chosen * a) + LaneDiv255(input * (255 - a));
    out[0] = static_cast<uint8_t>(a & ~static_cast<uint32_t>(m));
    out[1] = static_cast<uint8_t>(mixed);
    out[2] = static_cast<uint8_t>(mixed >> 16);
    out[3] = static_cast<uint8_t>(mixed >> 32);
}

Terms g_columns[kMaxColumns];

// The direct path: every term of every pixel evaluated where it is used (frames too
// wide for the tables).
template <int K, bool Circular>
void RenderDirect(const vl::Frame& f, const Setup& s) {
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        const Terms c = ColumnTerms<K>(s, x), r = RowTerms<K>(s, y);
        const float e = Edge<K, false>(s, c, r, x, y, p);
        Store(out, p, Outside<Circular>(s, c, r, x, y, e) != s.invert, s.K);
    });
}

// ---- The tabled path: a row's offsets first, then its mask and store ----

// Kernels that take the angle about the Center point per pixel.
constexpr bool UsesAngle(int kernel) { return kernel == kWonder || kernel == kTooth || kernel == kCurved; }

// Row buffers of up to kMaxColumns columns.
float g_e[kMaxColumns];       // the row's offsets (px)
float g_theta[kMaxColumns];   // the row's angles about the Center point (degrees)
double g_radA[kMaxColumns], g_radB[kMaxColumns], g_radC[kMaxColumns], g_radD[kMaxColumns];
double g_sinA[kMaxColumns], g_sinB[kMaxColumns], g_sinC[kMaxColumns], g_sinD[kMaxColumns];
float g_bandRow[kMaxColumns];  // "Jungle Edge": a row's offsets by |x - hw|
double g_quot[kMaxColumns];
double g_atan[kMaxColumns];   // atan(|dy| / |dx|) of a row, by |x - cx| - angleFrom
int32_t g_colDm2[kMaxColumns];  // (x - hw)^2
int32_t g_colDc2[kMaxColumns];  // (x - cx)^2
int32_t g_colRest[kMaxColumns]; // W - x
double g_colX[kMaxColumns];      // x
float g_colF[kMaxColumns];       // the column's float term
double g_colD0[kMaxColumns];     // the column's first double term
double g_colRestD[kMaxColumns];  // W - x
uint16_t g_draws[2 * kMaxColumns];

// The arc tangent PointAngle takes is that of |dy| / |dx| in all four quadrants (both
// differences are exact in floats for the tabled sizes), so one row of them serves the
// columns on both sides of the Center point and the rows on both sides of it.
struct AngleSpan {
    int32_t from;   // the least |x - cx| of the columns
    int32_t count;  // distinct |x - cx| values
};

AngleSpan AngleColumns(const Setup& s, int32_t cols) {
    const int32_t cx = s.cx;
    if (cx >= 0 && cx < cols) return {0, std::max(cx, cols - 1 - cx) + 1};
    return {cx < 0 ? -cx : cx - (cols - 1), cols};
}

void AtanRow(const Setup& s, const AngleSpan& span, int32_t y) {
    const double dy = std::fabs(static_cast<double>(y) - s.cy);
    for (int32_t j = 0; j < span.count; ++j) g_atan[j] = std::atan(dy / static_cast<double>(span.from + j));
}

void AngleRow(const Setup& s, const AngleSpan& span, int32_t cols, int32_t y) {
    const int32_t cx = s.cx;
    auto angle = [](double t) { return static_cast<float>(static_cast<double>(static_cast<float>(t)) * 180.0 / vl::kPi314); };
    const int32_t split = std::clamp<int32_t>(cx, 0, cols);  // columns below it lie left of the Center point
    if (y < s.cy) {
        for (int32_t x = 0; x < split; ++x) g_theta[x] = angle(g_atan[cx - x - span.from] + vl::kPi314);
        for (int32_t x = split; x < cols; ++x) g_theta[x] = angle(vl::kTwoPi628 - g_atan[x - cx - span.from]);
    } else {
        const int32_t right = std::clamp<int32_t>(cx + 1, 0, cols);  // columns from it lie right of it
        for (int32_t x = 0; x < right; ++x) g_theta[x] = angle(vl::kPi314 - g_atan[cx - x - span.from]);
        for (int32_t x = right; x < cols; ++x) g_theta[x] = angle(g_atan[x - cx - span.from]);
    }
}

// Sin1024(t) = 512 sin(t x 6.28 / 1024): the argument in radians, formed as Sin1024 forms it.
inline double Radians1024(float t) { return static_cast<double>(t) * vl::kTwoPi628 / 1024.0; }

// The library's sine of a row of arguments: the calls alone in their loop, so that the
// arithmetic around them runs in loops of its own.
inline void SinLoop(const double* radians, double* out, int32_t n) {
    for (int32_t x = 0; x < n; ++x) out[x] = std::sin(radians[x]);
}

// The generator's next n results in order, four chains at a time: four steps of the
// generator are one step of the same form (state x A4 + C4, modulo 2^32).
void Draws(int32_t n, uint16_t* out) {
    constexpr uint32_t A = 214013u, C = 2531011u;
    constexpr uint32_t A2 = A * A, C2 = A * C + C, A4 = A2 * A2, C4 = A2 * C2 + C2;
    uint32_t st = g_generator->state;
    int32_t i = 0;
    if (n >= 4) {
        uint32_t s0 = st * A + C, s1 = s0 * A + C, s2 = s1 * A + C, s3 = s2 * A + C;
        for (; i + 4 <= n; i += 4) {
            out[i] = static_cast<uint16_t>((s0 >> 16) & 0x7FFF);
            out[i + 1] = static_cast<uint16_t>((s1 >> 16) & 0x7FFF);
            out[i + 2] = static_cast<uint16_t>((s2 >> 16) & 0x7FFF);
            out[i + 3] = static_cast<uint16_t>((s3 >> 16) & 0x7FFF);
            st = s3;
            s0 = s0 * A4 + C4;
            s1 = s1 * A4 + C4;
            s2 = s2 * A4 + C4;
            s3 = s3 * A4 + C4;
        }
    }
    for (; i < n; ++i) {
        st = st * A + C;
        out[i] = static_cast<uint16_t>((st >> 16) & 0x7FFF);
    }
    g_generator->state = st;
}

// The offsets of row y into e.
template <int K>
void FillEdges(const vl::Frame& f, const Setup& s, const Terms& r, int32_t y, float* e) {
    const int32_t cols = f.cols;
    if constexpr (K == kWonder) {
        const double k3 = static_cast<double>(s.F4) * 1024 / 360;
        for (int32_t x = 0; x < cols; ++x)
            g_radA[x] = Radians1024(static_cast<float>(static_cast<double>(g_theta[x]) * k3));
        SinLoop(g_radA, g_sinA, cols);
        // Columns left of the middle read the distance terms backward, the others forward.
        const double q = s.q, rowSin = r.d0;
        auto offset = [&](int32_t x, double distanceTerm) {
            const float s1 = static_cast<float>(g_colD0[x] - rowSin);
            const float s3 = static_cast<float>(512.0 * g_sinA[x]);
            return static_cast<float>(((distanceTerm - s3 + s1) / q) * 2);
        };
        const int32_t split = std::clamp<int32_t>(s.hw, 0, cols);
        for (int32_t x = 0; x < split; ++x) e[x] = offset(x, g_rowMemo[s.hw - x]);
        for (int32_t x = split; x < cols; ++x) e[x] = offset(x, g_rowMemo[x - s.hw]);
    } else if constexpr (K == kTooth) {
        const double kF3 = static_cast<double>(s.F3) * 1024 / 360;
        const double D = s.D, F4 = s.F4, X = s.X, Y = s.Y;
        const int32_t dm2y = r.dm2;
        for (int32_t x = 0; x < cols; ++x) {
            const double rc = std::sqrt(static_cast<double>(WrapAdd(g_colDm2[x], dm2y)));
            const double theta = g_theta[x];
            const double u = Abs(1024 - theta * kF3 - rc);
            const double v = Abs(D - rc * F4 - theta * 2.8444444444444446);
            g_radA[x] = Radians1024(static_cast<float>(X * u));
            g_radB[x] = Radians1024(static_cast<float>(Y * v));
        }
        SinLoop(g_radA, g_sinA, cols);
        SinLoop(g_radB, g_sinB, cols);
        for (int32_t x = 0; x < cols; ++x) {
            const float sv = static_cast<float>(512.0 * g_sinA[x]);
            const float d = static_cast<float>(sv - 512.0 * g_sinB[x]);
            e[x] = static_cast<float>(static_cast<double>(d) / s.q6);
        }
    } else if constexpr (K == kCurved) {
        const int32_t row = r.i;  // y as a signed 16-bit value
        if (row >= -s.curveRows && row <= s.curveRows) {
            // |ScaledCos| <= 512 |y| (|Cos1024| <= 512): the truncation stays in range.
            // Columns in the order of |Cos1024| (|Sin1024|): the rows' table reads then run
            // forward through the table (neighbouring columns read neighbouring entries).
            const double yd = row;
            // The sign of n applied to the entry's sign bit, without a branch on it.
            auto entry = [](const uint32_t* table, int32_t n) {
                const uint32_t sign = static_cast<uint32_t>(n) & 0x80000000u;
                const uint32_t m = static_cast<uint32_t>(n >> 31);  // all ones when n < 0
                return table[(static_cast<uint32_t>(n) ^ m) - m] ^ sign;
            };
            // The integers first, then the reads alone (more of them in flight: the tables
            // are larger than the caches), then the values into column order.
            for (int32_t k = 0; k < cols; ++k) {
                g_curveIndexA[k] = static_cast<int32_t>(g_curveCos[k] * yd);
                g_curveIndexB[k] = static_cast<int32_t>(g_curveSin[k] * yd);
            }
            for (int32_t k = 0; k < cols; ++k) {
                g_curveValueA[k] = entry(g_curveA, g_curveIndexA[k]);
                g_curveValueB[k] = entry(g_curveB, g_curveIndexB[k]);
            }
            for (int32_t k = 0; k < cols; ++k) {
                g_rowA1[g_curveCosOrder[k]] = g_curveValueA[k];
                g_rowA2[g_curveSinOrder[k]] = g_curveValueB[k];
            }
            for (int32_t x = 0; x < cols; ++x)
                g_rowS1[x] = static_cast<float>(static_cast<double>(FloatBits(g_rowA1[x])) - FloatBits(g_rowA2[x]));
        } else {
            for (int32_t x = 0; x < cols; ++x) {
                const Terms& c = g_columns[x];
                const int32_t sc = ToInt(c.d0 * row), ss = ToInt(c.d1 * row);
                g_radA[x] = Radians1024(static_cast<float>(WrapMul(sc, s.X)));
                g_radB[x] = Radians1024(static_cast<float>(WrapMul(ss, s.Y)));
            }
            SinLoop(g_radA, g_sinA, cols);
            SinLoop(g_radB, g_sinB, cols);
            for (int32_t x = 0; x < cols; ++x) {
                const float a1 = static_cast<float>(512.0 * g_sinA[x] / 4), a2 = static_cast<float>(512.0 * g_sinB[x] / 4);
                g_rowS1[x] = static_cast<float>(static_cast<double>(a1) - a2);
            }
        }
        const double F3 = s.F3, F4 = s.F4;
        // rc and rc as a float by |x - hw| (g_curveRc, filled for the row's distance from
        // the middle); columns left of the middle read them backward, the others forward.
        auto terms = [&](int32_t x, int32_t d) {
            const double rc = g_curveRc[d], th = g_theta[x];
            g_radC[x] = Radians1024(static_cast<float>(std::sqrt(rc * rc + th * th) * F3));
            g_quot[x] = th / g_curveRcF[d];
        };
        const int32_t split = std::clamp<int32_t>(s.hw, 0, cols);
        for (int32_t x = 0; x < split; ++x) terms(x, s.hw - x);
        for (int32_t x = split; x < cols; ++x) terms(x, x - s.hw);
        for (int32_t x = 0; x < cols; ++x) g_sinD[x] = std::atan(g_quot[x]);
        for (int32_t x = 0; x < cols; ++x)
            g_radD[x] = Radians1024(static_cast<float>(g_sinD[x] * 180.0 / vl::kPi314 * F4));
        SinLoop(g_radC, g_sinC, cols);
        SinLoop(g_radD, g_sinD, cols);
        const double q = s.q;
        for (int32_t x = 0; x < cols; ++x) {
            const float b1 = static_cast<float>(512.0 * g_sinC[x] / 4), b2 = static_cast<float>(512.0 * g_sinD[x] / 4);
            e[x] = static_cast<float>(((static_cast<double>(b1) - b2 + g_rowS1[x]) / q) * 2);
        }
    } else if constexpr (K == kJungle) {
        // The offset depends on the row and |x - hw| only.
        const int32_t to = s.memoTo;
        int32_t d = s.memoFrom;
#if defined(__SSE2__)
        if (s.modF3.fast) {
            // Two distances at a time while |t1 - t2| truncates within 32 bits: the remainder
            // as Mod forms it (quotient estimate, exact product, one correction), in doubles.
            const __m128d t2 = _mm_set1_pd(r.i), zero = _mm_setzero_pd(), limit = _mm_set1_pd(2147483648.0);
            const __m128d inv = _mm_set1_pd(s.modF3.inv), ad = _mm_set1_pd(s.modF3.ad), sign = _mm_set1_pd(-0.0);
            for (; d + 1 <= to; d += 2) {
                const __m128d diff = _mm_sub_pd(_mm_loadu_pd(g_rowMemo + d), t2);
                const __m128d below = _mm_cmplt_pd(diff, zero);  // Abs: negate what is below 0
                const __m128d v = _mm_or_pd(_mm_and_pd(below, _mm_xor_pd(diff, sign)), _mm_andnot_pd(below, diff));
                if (_mm_movemask_pd(_mm_cmplt_pd(v, limit)) != 3) {  // a NaN or 2^31 and up
                    g_bandRow[d] = BandOffset<true>(s, Abs(g_rowMemo[d] - r.i));
                    g_bandRow[d + 1] = BandOffset<true>(s, Abs(g_rowMemo[d + 1] - r.i));
                    continue;
                }
                const __m128d n = _mm_cvtepi32_pd(_mm_cvttpd_epi32(v));
                const __m128d quotient = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(n, inv)));
                __m128d rem = _mm_sub_pd(n, _mm_mul_pd(quotient, ad));
                rem = _mm_add_pd(rem, _mm_and_pd(_mm_cmplt_pd(rem, zero), ad));
                rem = _mm_sub_pd(rem, _mm_and_pd(_mm_cmpge_pd(rem, ad), ad));
                const __m128i index = _mm_cvttpd_epi32(rem);
                g_bandRow[d] = s.bandE[_mm_cvtsi128_si32(index)];
                g_bandRow[d + 1] = s.bandE[_mm_cvtsi128_si32(_mm_srli_si128(index, 4))];
            }
        }
#endif
        for (; d <= to; ++d) g_bandRow[d] = BandOffset<true>(s, Abs(g_rowMemo[d] - r.i));
        // Columns left of the middle read the distances backward, the others forward.
        const int32_t split = std::clamp<int32_t>(s.hw, 0, cols);
        for (int32_t x = 0; x < split; ++x) e[x] = g_bandRow[s.hw - x];
        for (int32_t x = split; x < cols; ++x) e[x] = g_bandRow[x - s.hw];
    } else if constexpr (K == kRipped) {
        for (int32_t x = 0; x < cols; ++x)
            g_radA[x] = Radians1024(static_cast<float>(s.F4 * (s.S8 / (static_cast<double>(WrapMul(x, y)) + s.R8))));
        SinLoop(g_radA, g_sinA, cols);
        for (int32_t x = 0; x < cols; ++x) {
            const float s2 = static_cast<float>(512.0 * g_sinA[x]);
            e[x] = static_cast<float>((static_cast<double>(g_colF[x]) - s2) / s.q);
        }
    } else if constexpr (K == kGrainy) {
        Draws(2 * cols, g_draws);
        for (int32_t x = 0; x < cols; ++x)
            e[x] = static_cast<float>((static_cast<double>(g_grainS1[g_draws[2 * x]]) - g_grainS2[g_draws[2 * x + 1]]) / s.q);
    } else if constexpr (K == kWoodcut) {
        // The offset by the two chroma values (exact integer forms of the truncated quotients).
        const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
        const bool rowInside = rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(cols) <= f.inBytes;
        auto offset = [&](int red, int green, int blue) {
            const int32_t cb = (-19 * red - 37 * green + 56 * blue) / 256;
            const int32_t cr = (78 * red - 65 * green - 13 * blue) / 256;
            return g_woodE[(cr + 77) * 111 + (cb + 55)];
        };
        if (rowInside) {
            const uint8_t* in = f.in + rowStart;
            for (int32_t x = 0; x < cols; ++x) e[x] = offset(in[4 * x + 1], in[4 * x + 2], in[4 * x + 3]);
        } else {
            for (int32_t x = 0; x < cols; ++x) {
                const vl::Pixel p = vl::ReadInput(f, x, y);
                e[x] = offset(p.r, p.g, p.b);
            }
        }
    } else {
        const vl::Pixel none{};
        for (int32_t x = 0; x < cols; ++x) e[x] = Edge<K, true>(s, g_columns[x], r, x, y, none);
    }
}

// Mask and store of row y from its offsets.
template <bool Circular>
void CompositeRow(const vl::Frame& f, const Setup& s, int32_t y, const float* e) {
    const int32_t cols = f.cols;
    uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    const bool rowInside = rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(cols) <= f.inBytes;
    const int32_t dcy = WrapSub(y, s.cy), dc2y = WrapMul(dcy, dcy);
    const double yd = y, restY = WrapSub(s.H, y), ox = s.ox, oy = s.oy, mx = s.mx, my = s.my, rad = s.rad;
    const bool invert = s.invert;
    const uint64_t colourLanes = Lanes(s.K[0], s.K[1], s.K[2]);
    auto coloured = [&](int32_t x) {
        const double ex = e[x];
        bool k;
        if constexpr (Circular) {
            k = std::sqrt(static_cast<double>(WrapAdd(g_colDc2[x], dc2y))) - ex > rad;
        } else {
            k = (g_colX[x] - ex - ox < mx) | (yd - ex - oy < my) | (g_colRestD[x] - ex + ox < mx) |
                (restY - ex + oy < my);
        }
        return k != invert;
    };

    if (!rowInside) {
        for (int32_t x = 0; x < cols; ++x) {
            const vl::Pixel p = vl::ReadInput(f, x, y);
            const uint8_t in[4] = {static_cast<uint8_t>(p.a), static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g),
                                   static_cast<uint8_t>(p.b)};
            StoreMasked(outRow + 4 * x, in, coloured(x), colourLanes);
        }
        return;
    }
    const uint8_t* inRow = f.in + rowStart;
    int32_t x = 0;
#if defined(__SSE2__)
    {
        // Four pixels at a time: the mask by the same double comparisons, two columns per
        // register, then the store in 16-bit lanes (alpha, red, green, blue per pixel).
        const __m128d vox = _mm_set1_pd(ox), voy = _mm_set1_pd(oy), vmx = _mm_set1_pd(mx), vmy = _mm_set1_pd(my);
        const __m128d vyd = _mm_set1_pd(yd), vry = _mm_set1_pd(restY), vrad = _mm_set1_pd(rad);
        const __m128i vdc2y = _mm_set1_epi32(dc2y);
        // Circle: where the squared distance is beyond (rad + max e + 1)^2 or within
        // (rad + min e - 1)^2 the comparison is decided without the root (the margin of one
        // pixel is far above the rounding of the bounds while the offsets are at most 1e6 px;
        // a wrapped negative square counts as inside, as its NaN root does).
        __m128d vout2 = _mm_set1_pd(std::numeric_limits<double>::infinity());
        __m128d vin2 = _mm_set1_pd(-std::numeric_limits<double>::infinity());
        if constexpr (Circular) {
            if (cols >= 4) {
                const __m128 limit = _mm_set1_ps(1e6f), sign = _mm_set1_ps(-0.0f);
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
                const __m128i d2 = _mm_add_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(g_colDc2 + at)), vdc2y);
                const __m128d d = _mm_cvtepi32_pd(d2);
                const __m128d surelyOut = _mm_cmpgt_pd(d, vout2);
                if (_mm_movemask_pd(_mm_or_pd(surelyOut, _mm_cmplt_pd(d, vin2))) == 3) return surelyOut;
                return _mm_cmpgt_pd(_mm_sub_pd(_mm_sqrt_pd(d), ex), vrad);
            } else {
                const __m128d left = _mm_cmplt_pd(_mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(g_colX + at), ex), vox), vmx);
                const __m128d top = _mm_cmplt_pd(_mm_sub_pd(_mm_sub_pd(vyd, ex), voy), vmy);
                const __m128d right = _mm_cmplt_pd(_mm_add_pd(_mm_sub_pd(_mm_loadu_pd(g_colRestD + at), ex), vox), vmx);
                const __m128d bottom = _mm_cmplt_pd(_mm_add_pd(_mm_sub_pd(vry, ex), voy), vmy);
                return _mm_or_pd(_mm_or_pd(left, top), _mm_or_pd(right, bottom));
            }
        };
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
        const __m128i flip = invert ? _mm_set1_epi32(-1) : zero;
        const __m128i colour = _mm_set_epi16(s.K[2], s.K[1], s.K[0], 0, s.K[2], s.K[1], s.K[0], 0);
        const __m128i alphaLane = _mm_set_epi16(0, 0, 0, -1, 0, 0, 0, -1);
        // v / 255 = (v x 0x8081) >> 23 for every v up to 255 x 255.
        const __m128i magic = _mm_set1_epi16(static_cast<int16_t>(0x8081));
        auto div255 = [&](__m128i v) { return _mm_srli_epi16(_mm_mulhi_epu16(v, magic), 7); };
        // m: all ones in the lanes of a coloured pixel.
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
#endif
    for (; x < cols; ++x) StoreMasked(outRow + 4 * x, inRow + 4 * x, coloured(x), colourLanes);
}

// The row's distance terms by |x - hw|, as DistanceTerm forms them, with the library
// calls in loops of their own.
template <int K>
void FillMemo(const Setup& s, const Terms& r) {
    const int32_t from = s.memoFrom, to = s.memoTo;
    if constexpr (K == kCurved) {
        for (int32_t d = from; d <= to; ++d) {
            const double rc = std::sqrt(static_cast<double>(WrapAdd(WrapMul(d, d), r.dm2)));
            g_curveRc[d] = rc;
            g_curveRcF[d] = static_cast<float>(rc);
        }
        return;
    }
    for (int32_t d = from; d <= to; ++d) {
        const double rc = std::sqrt(static_cast<double>(WrapAdd(WrapMul(d, d), r.dm2)));
        if constexpr (K == kWonder) g_radA[d] = Radians1024(static_cast<float>(rc * s.F3));
        else g_radA[d] = Radians1024(static_cast<float>(rc * s.X / 4));
    }
    if constexpr (K == kWonder) {
        for (int32_t d = from; d <= to; ++d) g_sinA[d] = std::sin(g_radA[d]);
        for (int32_t d = from; d <= to; ++d) g_rowMemo[d] = static_cast<float>(512.0 * g_sinA[d]);
    } else {
        for (int32_t d = from; d <= to; ++d) {
            g_sinA[d] = std::sin(g_radA[d]);
            g_sinB[d] = std::cos(g_radA[d]);
        }
        // Tan1024 = Sin1024 x 512 / Cos1024.
        for (int32_t d = from; d <= to; ++d)
            g_rowMemo[d] = static_cast<float>(512.0 * g_sinA[d] * 512.0 / (512.0 * g_sinB[d]) / 8);
    }
}

// "Curved Edge": the columns by |Cos1024(2x)| and by |Sin1024(2x)| (g_columns filled).
void SortCurveColumns(int32_t cols) {
    for (int32_t x = 0; x < cols; ++x) g_curveCosOrder[x] = g_curveSinOrder[x] = static_cast<uint16_t>(x);
    std::sort(g_curveCosOrder, g_curveCosOrder + cols,
          [](uint16_t a, uint16_t b) { return std::fabs(g_columns[a].d0) < std::fabs(g_columns[b].d0); });
    std::sort(g_curveSinOrder, g_curveSinOrder + cols,
          [](uint16_t a, uint16_t b) { return std::fabs(g_columns[a].d1) < std::fabs(g_columns[b].d1); });
    for (int32_t k = 0; k < cols; ++k) {
        g_curveCos[k] = g_columns[g_curveCosOrder[k]].d0;
        g_curveSin[k] = g_columns[g_curveSinOrder[k]].d1;
    }
}

template <int K, bool Circular>
void RenderRows(const vl::Frame& f, const Setup& s) {
    for (int32_t x = 0; x < f.cols; ++x) {
        g_columns[x] = ColumnTerms<K>(s, x);
        g_colDm2[x] = g_columns[x].dm2;
        g_colDc2[x] = g_columns[x].dc2;
        g_colRest[x] = g_columns[x].rest;
        g_colX[x] = x;
        g_colF[x] = g_columns[x].f;
        g_colD0[x] = g_columns[x].d0;
        g_colRestD[x] = g_columns[x].rest;
    }
    if constexpr (K == kCurved)
        if (s.curveRows >= 0) SortCurveColumns(f.cols);
    const AngleSpan span = AngleColumns(s, f.cols);
    // Rows that mirror each other share the arc tangents (about the Center point) or the
    // distance terms (about the frame middle); the order of rows is free but for the grain.
    const int64_t axis = UsesAngle(K) ? s.cy : s.hh;
    constexpr bool paired = UsesAngle(K) || K == kJungle;
    for (int32_t y = 0; y < f.height; ++y) {
        int32_t rows[2] = {y, -1};
        if constexpr (paired) {
            const int64_t y2 = 2 * axis - y;
            if (y2 < y && y2 >= 0) continue;  // drawn with its partner
            if (y2 > y && y2 < f.height) rows[1] = static_cast<int32_t>(y2);
            if constexpr (UsesAngle(K)) AtanRow(s, span, y);
        }
        int64_t memoKey = -1;
        for (const int32_t yy : rows) {
            if (yy < 0) continue;
            const Terms r = RowTerms<K>(s, yy);
            if constexpr (UsesRowMemo(K) || K == kCurved) {
                const int64_t key = std::llabs(static_cast<int64_t>(yy) - s.hh);
                if (key != memoKey) FillMemo<K>(s, r);
                memoKey = key;
            }
            if constexpr (UsesAngle(K)) AngleRow(s, span, f.cols, yy);
            FillEdges<K>(f, s, r, yy, g_e);
            CompositeRow<Circular>(f, s, yy, g_e);
        }
    }
}

template <int K>
void RenderShape(const vl::Frame& f, const Setup& s, bool circular, bool tabled) {
    if (circular) {
        if (tabled) RenderRows<K, true>(f, s);
        else RenderDirect<K, true>(f, s);
    } else {
        if (tabled) RenderRows<K, false>(f, s);
        else RenderDirect<K, false>(f, s);
    }
}

void RenderPassThrough(const vl::Frame& f, const Setup& s) {
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) { Store(out, p, false, s.K); });
}

// Kernels whose offset folds a per-pixel value through band().
constexpr bool UsesBand(int kernel) {
    return kernel == kWave || kernel == kWaveColumns || kernel == kWobble || kernel == kWildSide ||
           kernel == kCave || kernel == kJungle;
}

// The per-frame tables the tabled path of kernel K reads.
void FillTables(int kernel, Setup& s) {
    if (UsesBand(kernel)) {
        // Remainders by F3 lie strictly between -|F3| and |F3|; the caller bounds |F3|.
        const int32_t reach = s.F3 < 0 ? -s.F3 : s.F3;
        for (int32_t r = -reach; r <= reach; ++r) g_bandE[r + kMaxBand] = static_cast<float>(Band(s, r) / s.q);
        s.bandE = g_bandE + kMaxBand;
    }
    if (kernel == kCurved && s.curveRows >= 0) {
        const int32_t reach = 512 * s.curveRows;
        for (int32_t n = 0; n <= reach; ++n) {
            g_curveA[n] = Bits(static_cast<float>(vl::Sin1024(static_cast<float>(WrapMul(n, s.X))) / 4));
            g_curveB[n] = Bits(static_cast<float>(vl::Sin1024(static_cast<float>(WrapMul(n, s.Y))) / 4));
        }
    }
    if (kernel == kBubble)
        for (int32_t r = -s.m7; r <= s.m7; ++r) g_bubbleE[r + kMaxBubble] = static_cast<float>(r / static_cast<double>(s.q));
    if (kernel == kGrainy) {
        // The draws' ranges as RandomRange forms them: r x (hi - lo) / 65536 + lo.
        const float hi3 = static_cast<float>(s.F3), hi4 = static_cast<float>(s.F4), lo = 0;
        for (int r = 0; r < kDraws; ++r) {
            const float u = static_cast<float>(static_cast<double>(r) * (static_cast<double>(hi3) - lo) / 65536.0 + lo);
            const float w = static_cast<float>(static_cast<double>(r) * (static_cast<double>(hi4) - lo) / 65536.0 + lo);
            g_grainS1[r] = static_cast<float>(vl::Sin1024(static_cast<float>(static_cast<double>(u) * s.X)));
            g_grainS2[r] = static_cast<float>(vl::Cos1024(static_cast<float>(static_cast<double>(w) * s.Y)));
        }
    }
    if (kernel == kWoodcut) {
        for (int32_t cr = -77; cr <= 77; ++cr) g_woodR[cr + 77] = SafeMod(WrapMul(s.kr, cr), s.X);
        for (int32_t cb = -55; cb <= 55; ++cb) g_woodB[cb + 55] = SafeMod(WrapMul(s.kb, cb), s.Y);
        for (int32_t cr = 0; cr < 155; ++cr)
            for (int32_t cb = 0; cb < 111; ++cb)
                g_woodE[cr * 111 + cb] =
                    static_cast<float>(static_cast<double>(WrapMul(WrapAdd(g_woodR[cr], g_woodB[cb]), 64)) / s.q);
    }
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, kParams);
}

struct EffectInstance {
    vl::Generator generator;
};

EffectInstance* NewEffectInstance() { return new (std::nothrow) EffectInstance; }
void DeleteEffectInstance(EffectInstance* instance) { delete instance; }
vl::Generator& GeneratorOf(EffectInstance& instance) { return instance.generator; }

void RenderInstance(EffectInstance& instance, PF_ParamDef* params[], PF_LayerDef* output) {
    g_generator = &instance.generator;
    const vl::Frame frame = vl::MakeFrame(params, output);
    // Sliders are whole numbers: the float value truncated.
    auto slider = [&](int index) { return ToInt(static_cast<float>(params[index]->u.fs_d.value)); };

    Setup s{};
    s.cx = static_cast<int16_t>(params[2]->u.td.x_value >> 16);
    s.cy = static_cast<int16_t>(params[2]->u.td.y_value >> 16);
    s.X = slider(3);
    s.Y = slider(4);
    s.I = slider(5);
    s.F3 = slider(6);
    s.F4 = slider(7);
    const int32_t Wd = slider(8), Ht = slider(9);
    const bool circular = static_cast<int16_t>(params[10]->u.bd.value) != 0;
    s.invert = static_cast<int16_t>(params[11]->u.bd.value) != 0;
    s.K[0] = params[12]->u.cd.value.red;
    s.K[1] = params[12]->u.cd.value.green;
    s.K[2] = params[12]->u.cd.value.blue;

    s.W = output->width;
    s.H = output->height;
    s.hw = SafeDiv(s.W, 2);
    s.hh = SafeDiv(s.H, 2);
    s.q = static_cast<float>(MapRange(static_cast<float>(s.I), 1, 64, 64, 1));
    s.q6 = static_cast<float>(MapRange(static_cast<float>(s.I), 0, 64, 513, 1));
    s.Bx = static_cast<float>(SafeDiv(s.X, 4));
    s.Cy = static_cast<float>(SafeDiv(s.Y, 8));
    s.Dx = static_cast<float>(SafeDiv(s.X, 8));
    s.P8 = static_cast<float>(WrapMul(WrapMul(4, s.X), s.X));
    s.Q8 = static_cast<float>(WrapMul(WrapMul(WrapMul(8, s.X), s.X), s.X));
    s.R8 = static_cast<float>(WrapMul(WrapMul(4, s.F3), s.F3));
    s.S8 = static_cast<float>(WrapMul(WrapMul(WrapMul(8, s.F3), s.F3), s.F3));
    // Both margins are measured against the width.
    s.mx = static_cast<float>(MapRange(static_cast<float>(Wd), 0, 511, static_cast<float>(s.W), 0));
    s.my = static_cast<float>(MapRange(static_cast<float>(Ht), 0, 511, static_cast<float>(s.W), 0));
    s.D = std::sqrt(static_cast<double>(WrapAdd(WrapMul(s.hw, s.hw), WrapMul(s.hh, s.hh))));
    s.rad = static_cast<float>(MapRange(static_cast<float>(Wd), 0, 511, 0, static_cast<float>(s.D / 2)));
    s.ox = WrapSub(s.cx, s.hw);
    s.oy = WrapSub(s.cy, s.hh);
    s.m7 = ToInt(MapRange(static_cast<float>(s.F3), 0, 255, 0, 1000));
    s.kr = ToInt(MapRange(static_cast<float>(s.F3), 0, 255, -78, 78));
    s.kb = ToInt(MapRange(static_cast<float>(s.F4), 0, 255, -56, 56));
    s.modF3 = MakeDivisor(s.F3);
    s.modM7 = MakeDivisor(s.m7);

    int kernel;
    switch (vl::ModeIndex(params[1])) {
        case kWave: kernel = s.F4 < 128 ? kWave : kWaveColumns; break;
        case kCutline: kernel = s.F4 < 128 ? kCutline : kCutlineColumns; break;
        case kWonder: case kChopper: case kWobble: case kWildSide: case kTooth: case kBubble:
        case kRipped: case kGrainy: case kWoodcut: case kCave: case kJungle: case kCurved:
            kernel = vl::ModeIndex(params[1]);
            break;
        default: kernel = kPassThrough; break;
    }
    if (kernel == kPassThrough) return RenderPassThrough(frame, s);

    // |x - hw| over the columns: from 0 when the middle lies among them, else from the nearer end.
    const int64_t left = std::llabs(static_cast<int64_t>(s.hw)),
                  right = std::llabs(static_cast<int64_t>(frame.cols) - 1 - s.hw);
    const int64_t memoTo = std::max(left, right);
    const int64_t memoFrom = (s.hw >= 0 && s.hw < frame.cols) ? 0 : std::min(left, right);
    s.memoFrom = static_cast<int32_t>(std::min<int64_t>(memoFrom, kMaxColumns));
    s.memoTo = static_cast<int32_t>(std::min<int64_t>(memoTo, kMaxColumns));
    // Angles about the Center point share their arc tangents while rows are exact floats.
    const bool tabled = frame.cols <= kMaxColumns && (!UsesMemoSpan(kernel) || memoTo < kMaxColumns) &&
                        (!UsesAngle(kernel) || frame.height <= (1 << 24)) &&
                        (!UsesBand(kernel) || (s.F3 >= -kMaxBand && s.F3 <= kMaxBand)) &&
                        (kernel != kGrainy ||
                         static_cast<int64_t>(frame.cols) * frame.height >= kMinGrainyPixels);
    // "Curved Edge" fills its a1 and a2 tables over 512 units per row: worth it when a row
    // has at least 512 columns; the sign symmetry needs n x X and n x Y below 2^31.
    s.curveRows = -1;
    if (kernel == kCurved && frame.height >= 1 && frame.height - 1 <= kCurveRows &&
        std::llabs(s.X) <= kCurveMaxFactor && std::llabs(s.Y) <= kCurveMaxFactor &&
        512 * static_cast<int64_t>(frame.height - 1) + 1 <= static_cast<int64_t>(frame.cols) * frame.height)
        s.curveRows = frame.height - 1;
    if (tabled) FillTables(kernel, s);

    switch (kernel) {
        case kWave: return RenderShape<kWave>(frame, s, circular, tabled);
        case kWaveColumns: return RenderShape<kWaveColumns>(frame, s, circular, tabled);
        case kCutline: return RenderShape<kCutline>(frame, s, circular, tabled);
        case kCutlineColumns: return RenderShape<kCutlineColumns>(frame, s, circular, tabled);
        case kWonder: return RenderShape<kWonder>(frame, s, circular, tabled);
        case kChopper: return RenderShape<kChopper>(frame, s, circular, tabled);
        case kWobble: return RenderShape<kWobble>(frame, s, circular, tabled);
        case kWildSide: return RenderShape<kWildSide>(frame, s, circular, tabled);
        case kTooth: return RenderShape<kTooth>(frame, s, circular, tabled);
        case kBubble: return RenderShape<kBubble>(frame, s, circular, tabled);
        case kRipped: return RenderShape<kRipped>(frame, s, circular, tabled);
        case kGrainy: return RenderShape<kGrainy>(frame, s, circular, tabled);
        case kWoodcut: return RenderShape<kWoodcut>(frame, s, circular, tabled);
        case kCave: return RenderShape<kCave>(frame, s, circular, tabled);
        case kJungle: return RenderShape<kJungle>(frame, s, circular, tabled);
        case kCurved: return RenderShape<kCurved>(frame, s, circular, tabled);
    }
}
