// "Grattle": seven noise, grain, sharpen and smear modes, each followed by the same
// optional overlay, the blend with the source by "Blending" and the alpha mix.
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include <emmintrin.h>

#include <new>

#include "effect.h"
#include "frame.h"
#include "grattle.h"
#include "params.h"
#include "generator.h"

namespace {
vl::Generator* g_generator = nullptr;
}  // namespace

float FloatRemainder(float a, float b) {
    const double q = static_cast<double>(a) / b;
    // Only the first use of q is rounded to a float; trunc takes it unrounded.
    const float f = static_cast<float>(static_cast<double>(static_cast<float>(q)) - vl::ToInt(q));
    return static_cast<float>(static_cast<double>(f) * b);
}

namespace {

using vl::MapRange;
using vl::ToInt;

const vl::ParamSpec kParams[] = {
    vl::Popup("Effect",
              "Noise Creator|Brightness Grain|Noisy Painting|Sharpness Noise|Overpainter|Mud|Slicer"),
    vl::FloatSlider("Amount", 0, 255, 200, 2),
    vl::FloatSlider("Density", 0, 255, 160, 2),
    vl::FloatSlider("Brightness", -127, 128, 0, 2),
    vl::FloatSlider("Blending", 0, 255, 128, 2),
    vl::Checkbox("Invert"),
    vl::Checkbox("Colored"),
    vl::Checkbox("Overlay"),
    vl::Color("Color"),
};

enum Mode {
    kNoiseCreator,
    kBrightnessGrain,
    kNoisyPainting,
    kSharpnessNoise,
    kOverpainter,
    kMud,
    kSlicer,
};

// The pixel loops are one body each: the per-pixel helpers and the loop bodies are
// inlined into them.
#if defined(__GNUC__)
#define VL_INLINE inline __attribute__((always_inline))
#define VL_BODY __attribute__((always_inline))
#else
#define VL_INLINE __forceinline
#define VL_BODY
#endif

// a where the test holds, else b, without a branch: on noisy input the test is a coin toss.
VL_INLINE int32_t Select(bool test, int32_t a, int32_t b) {
    return b ^ ((a ^ b) & -static_cast<int32_t>(test));
}

// Truncation where the frame's bounds keep every value finite and inside 32 bits,
// so the plain conversion gives what ToInt gives.
template <bool Narrow>
VL_INLINE int32_t Trunc(double v) {
    return Narrow ? static_cast<int32_t>(v) : ToInt(v);
}

// ---------------------------------------------------------------------------------
// The alpha mix: x * a / 255 for bytes x and a, once for the whole library.

uint8_t g_scaled[256][256];  // [a][x]
bool g_scaledReady = false;

void FillScaled() {
    if (g_scaledReady) return;
    for (int a = 0; a < 256; ++a)
        for (int x = 0; x < 256; ++x) g_scaled[a][x] = static_cast<uint8_t>(x * a / 255);
    g_scaledReady = true;
}

// Stores the clamped results r, g, b mixed with the input by its alpha.
VL_INLINE void Store(uint8_t* out, const vl::Pixel& p, int r, int g, int b) {
    if (p.a == 255) {  // opaque: the results themselves (the usual case, and runs of it)
        out[0] = 255;
        out[1] = static_cast<uint8_t>(r);
        out[2] = static_cast<uint8_t>(g);
        out[3] = static_cast<uint8_t>(b);
        return;
    }
    const uint8_t* mine = g_scaled[p.a];
    const uint8_t* input = g_scaled[255 - p.a];
    out[0] = static_cast<uint8_t>(p.a);
    out[1] = static_cast<uint8_t>(mine[r] + input[p.r]);
    out[2] = static_cast<uint8_t>(mine[g] + input[p.g]);
    out[3] = static_cast<uint8_t>(mine[b] + input[p.b]);
}

// ---------------------------------------------------------------------------------
// The common tail: the optional overlay (integer arithmetic, done inline), then the
// blend with the input by "Blending" and the clamp. The blend's two terms, v * Bl / 255
// and ic * (1 - Bl / 255), come from small tables: the first over a window of values,
// the second per input channel. With "Blending" in 0..255 the blend never falls as the
// value rises, for every 32-bit value, so beyond the window it saturates where the
// window's end already gives 255 (or 0); otherwise it is evaluated directly.

constexpr int32_t kBlendMin = -512;
constexpr int32_t kBlendSpan = 1280;  // values -512 .. 767
constexpr int32_t kBlendMax = kBlendMin + kBlendSpan - 1;

double g_valueShare[kBlendSpan];  // v * Bl / 255 for v = kBlendMin + index
double g_inputShare[256];         // ic * (1 - Bl / 255)
bool g_blendHigh[256], g_blendLow[256];  // the window's top gives 255, its bottom 0

struct Tail {
    float Bl;
    double keep;    // 1 - Bl / 255, the input's share
    bool monotone;  // 0 <= Bl <= 255
    bool clamps;    // monotone, and both window ends saturate for every input channel

    int Direct(int ic, int32_t v) const {
        return vl::Clamp255(ToInt(static_cast<double>(v) * Bl / 255 + ic * keep));
    }
    int Beyond(int ic, int32_t v) const {
        if (monotone) {
            if (v > kBlendMax && g_blendHigh[ic]) return 255;
            if (v < kBlendMin && g_blendLow[ic]) return 0;
        }
        return Direct(ic, v);
    }
    VL_INLINE int Blend(int ic, int32_t v) const {
        if (clamps) {
            // Beyond the window the result equals the window's end: clamp, no test. The
            // sum is finite and small, so the plain conversion is the truncation.
            const int32_t c = v < kBlendMin ? kBlendMin : (v > kBlendMax ? kBlendMax : v);
            const int32_t o = static_cast<int32_t>(g_valueShare[c - kBlendMin] + g_inputShare[ic]);
            return o <= 0 ? 0 : (o >= 255 ? 255 : o);
        }
        const uint32_t k = static_cast<uint32_t>(v) - static_cast<uint32_t>(kBlendMin);
        if (k < static_cast<uint32_t>(kBlendSpan)) return vl::Clamp255(ToInt(g_valueShare[k] + g_inputShare[ic]));
        return Beyond(ic, v);
    }
};

Tail MakeTail(float Bl) {
    Tail t{Bl, 1 - static_cast<double>(Bl) / 255, Bl >= 0 && Bl <= 255, false};
    for (int32_t k = 0; k < kBlendSpan; ++k) g_valueShare[k] = static_cast<double>(k + kBlendMin) * Bl / 255;
    for (int ic = 0; ic < 256; ++ic) g_inputShare[ic] = ic * t.keep;
    t.clamps = t.monotone;
    for (int ic = 0; ic < 256; ++ic) {
        g_blendHigh[ic] = t.Direct(ic, kBlendMax) == 255;
        g_blendLow[ic] = t.Direct(ic, kBlendMin) == 0;
        t.clamps = t.clamps && g_blendHigh[ic] && g_blendLow[ic];
    }
    return t;
}

VL_INLINE int32_t Overlay(int ic, int32_t v) {
    const int32_t dark = vl::WrapMul(2 * ic, v) / 255;
    const int32_t light = 255 - vl::WrapMul(2 * (255 - ic), vl::WrapSub(255, v)) / 255;
    return Select(ic < 128, dark, light);
}

// Overlay (when on), blend and clamp of the mode's value v for the input channel ic.
template <bool Overlaid>
VL_INLINE int Mix(const Tail& t, int ic, int32_t v) {
    return t.Blend(ic, Overlaid ? Overlay(ic, v) : v);
}

int MixAny(const Tail& t, bool overlay, int ic, int32_t v) {
    return overlay ? Mix<true>(t, ic, v) : Mix<false>(t, ic, v);
}

// The tail of a mode whose value is a function of a byte s (a sample or a held value),
// for every input channel and s: one lookup per channel in the loop.
uint8_t g_fold[256 * 256];  // [ic][s]

void FillFold(const Tail& t, bool overlay, const int32_t value[256]) {
    for (int ic = 0; ic < 256; ++ic)
        for (int s = 0; s < 256; ++s) g_fold[ic * 256 + s] = static_cast<uint8_t>(MixAny(t, overlay, ic, value[s]));
}

// The tail of v = ic, per input channel.
void FillSelf(const Tail& t, bool overlay, uint8_t self[256]) {
    for (int ic = 0; ic < 256; ++ic) self[ic] = static_cast<uint8_t>(MixAny(t, overlay, ic, ic));
}

// The tail of every whole value v in lo .. lo + span - 1 for every input channel, for
// modes whose values stay in a narrow window the frame's values fix; kept while
// "Blending", the overlay and the window stay.
constexpr int32_t kTailSpan = 1280;
uint8_t g_tailTable[256][kTailSpan];  // [ic][v - lo], 320 KB
struct TailKey {
    uint32_t Bl;
    bool overlay;
    int32_t lo, span;
    bool operator==(const TailKey& o) const { return Bl == o.Bl && overlay == o.overlay && lo == o.lo && span == o.span; }
};
TailKey g_tailKey;
bool g_tailKeyValid = false;

uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

void FillTailTable(const Tail& t, bool overlay, int32_t lo, int32_t span) {
    const TailKey key{Bits(t.Bl), overlay, lo, span};
    if (g_tailKeyValid && g_tailKey == key) return;
    g_tailKeyValid = false;
    for (int ic = 0; ic < 256; ++ic)
        for (int32_t k = 0; k < span; ++k) g_tailTable[ic][k] = static_cast<uint8_t>(MixAny(t, overlay, ic, lo + k));
    g_tailKey = key;
    g_tailKeyValid = true;
}

// ---------------------------------------------------------------------------------
// The runtime's generator, kept in a register for the frame. n steps of
// s = s * 214013 + 2531011 are one affine map, so a pixel's draws come from its first
// state independently and the chain between pixels is a single step.

struct Step {
    uint32_t mul = 1, add = 0;
};

constexpr Step StepBy(uint64_t n) {
    Step acc, base{214013u, 2531011u};
    while (n) {
        if (n & 1) {
            acc.add = acc.add * base.mul + base.add;
            acc.mul *= base.mul;
        }
        base.add = base.add * base.mul + base.add;
        base.mul *= base.mul;
        n >>= 1;
    }
    return acc;
}

template <int N>
struct Steps {
    Step s[N];
    constexpr Steps() : s() {
        for (int j = 0; j < N; ++j) s[j] = StepBy(static_cast<uint64_t>(j) + 1);
    }
};
template <int N>
constexpr Steps<N> kSteps{};

// The next N draws (0..32767) of the generator state s, which moves on by N.
template <int N>
VL_INLINE void Draw(uint32_t& s, int r[N]) {
    for (int j = 0; j < N; ++j) r[j] = static_cast<int>(((kSteps<N>.s[j].mul * s + kSteps<N>.s[j].add) >> 16) & 0x7FFF);
    s = kSteps<N>.s[N - 1].mul * s + kSteps<N>.s[N - 1].add;
}

// The value g_generator->Range(lo, hi) returns for the draw r.
VL_INLINE double DrawValue(int r, float lo, float hi) {
    return static_cast<double>(r) * (static_cast<double>(hi) - lo) / 65536.0 + lo;
}

// Pixels the loop visits: every column of the stride in every row.
uint64_t VisitedPixels(const vl::Frame& f) {
    if (f.cols <= 0 || f.height <= 0) return 0;
    return static_cast<uint64_t>(f.cols) * static_cast<uint64_t>(f.height);
}

// ---------------------------------------------------------------------------------
// Clamped linear samples of the input (rows of input rowbytes / 4 pixels, the output
// height as row count); one clamped index serves all channels of a pixel.

struct Source {
    const uint8_t* in;
    int32_t w;            // pixels per input row
    int32_t wh, lastRow;  // w * h and (h - 1) * w, 32-bit
    int64_t inBytes;
    int64_t fullPixels;   // pixels wholly inside the input buffer
    int64_t interior;     // indices below this need no clamp and lie wholly inside
};

Source MakeSource(const vl::Frame& f) {
    Source s;
    s.in = f.in;
    s.w = f.inRowPixels;
    s.wh = vl::WrapMul(f.inRowPixels, f.height);
    s.lastRow = vl::WrapMul(vl::WrapSub(f.height, 1), f.inRowPixels);
    s.inBytes = f.inBytes;
    s.fullPixels = f.inBytes / 4;
    s.interior = s.wh < s.fullPixels ? s.wh : s.fullPixels;
    return s;
}

VL_INLINE int32_t ClampIndex(const Source& s, int32_t i) {
    if (i <= 0) return 0;
    if (i >= s.wh) return s.lastRow;
    return i;
}

VL_INLINE int32_t Index(const Source& s, int32_t col, int32_t row) {
    return vl::WrapAdd(col, vl::WrapMul(row, s.w));
}

// One channel (1 red .. 3 blue) at an already clamped index; bytes past the buffer are 0.
VL_INLINE int FetchClamped(const Source& s, int32_t i, int channel) {
    const int64_t offset = static_cast<int64_t>(i) * 4 + channel;
    return offset >= 0 && offset < s.inBytes ? s.in[offset] : 0;
}

VL_INLINE int Fetch(const Source& s, int32_t i, int channel) { return FetchClamped(s, ClampIndex(s, i), channel); }

// Red, green and blue at one linear index.
VL_INLINE void FetchRgb(const Source& s, int32_t i, int32_t rgb[3]) {
    i = ClampIndex(s, i);
    if (i >= 0 && i < s.fullPixels) {
        const uint8_t* p = s.in + static_cast<int64_t>(i) * 4;
        rgb[0] = p[1];
        rgb[1] = p[2];
        rgb[2] = p[3];
    } else {
        for (int c = 0; c < 3; ++c) rgb[c] = FetchClamped(s, i, c + 1);
    }
}

// ---------------------------------------------------------------------------------
// Per-frame values.

struct Setup {
    float Am, De, Br, Bl;
    bool invert, colored, overlay;
    int K[3];
    float d[3];      // tints of "Colored" (0 with it off)
    int32_t dInt[3];
    float T0, s4, t4, P2, T6, A1;
    int32_t W, H;
};

VL_INLINE int32_t Luminance(const vl::Pixel& p) { return (76 * p.r + 150 * p.g + 29 * p.b) / 256; }

// "Noise Creator": two draws per drawn channel (only red with "Colored" off).
float NoiseBound(const Setup& s, int c) { return static_cast<float>(static_cast<double>(s.Am) + s.d[c]); }

// True when no draw can give noise above T0. The inner draw is monotone in its draw, the
// outer one in both its draw and the inner value, so the largest noise lies at a corner
// of the draws 0 and 32767 (for finite, moderate values, where no conversion wraps).
bool NoiseAlwaysZero(float hi, const Setup& s) {
    if (!(std::fabs(hi) < 1e9f) || !(std::fabs(s.Br) < 1e9f)) return false;
    for (int r1 : {0, 32767}) {
        const float inner = static_cast<float>(DrawValue(r1, 1, hi));
        for (int r2 : {0, 32767}) {
            const float outer = static_cast<float>(DrawValue(r2, 1, inner));
            if (!(static_cast<double>(ToInt(static_cast<double>(outer) + s.Br)) <= s.T0)) return false;
        }
    }
    return true;
}

// Every noise value is 0: the pixels take the tail of their own value, and the generator
// moves on by the frame's draws at once.
void RenderNoiseless(const vl::Frame& f, const Setup& s, const Tail& tail, int drawsPerPixel) {
    uint8_t self[256];
    FillSelf(tail, s.overlay, self);
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) VL_BODY {
        Store(out, p, self[p.r], self[p.g], self[p.b]);
    });
    const Step jump = StepBy(VisitedPixels(f) * static_cast<uint64_t>(drawsPerPixel));
    g_generator->state = jump.mul * g_generator->state + jump.add;
}

template <bool Colored, bool Overlaid>
void RenderNoise(const vl::Frame& f, const Setup& s, const Tail& tail) {
    constexpr int kChannels = Colored ? 3 : 1;
    float hi[3];
    for (int c = 0; c < 3; ++c) hi[c] = NoiseBound(s, c);
    const double T0 = s.T0, Br = s.Br;
    const uint32_t negate = s.invert ? ~0u : 0u;  // "Invert" subtracts the noise
    uint32_t state = g_generator->state;
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) VL_BODY {
        int r[2 * kChannels];
        Draw<2 * kChannels>(state, r);
        int32_t n[3];
        for (int c = 0; c < kChannels; ++c) {
            const float inner = static_cast<float>(DrawValue(r[2 * c], 1, hi[c]));
            const float outer = static_cast<float>(DrawValue(r[2 * c + 1], 1, inner));
            const int32_t v = ToInt(static_cast<double>(outer) + Br);
            n[c] = static_cast<double>(v) <= T0 ? 0 : v;
        }
        if (!Colored) n[1] = n[2] = n[0];
        const int in[3] = {p.r, p.g, p.b};
        int o[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t signedNoise = (static_cast<uint32_t>(n[c]) ^ negate) - negate;
            o[c] = Mix<Overlaid>(tail, in[c], vl::WrapAdd(in[c], static_cast<int32_t>(signedNoise)));
        }
        Store(out, p, o[0], o[1], o[2]);
    });
    g_generator->state = state;
}

// "Brightness Grain": the draws' upper bound and the dark/bright test depend only on
// the channel value, so both are tables over 0..255. With Tabled the grain's tail comes
// from the tail table over the window [lo, lo + span) that holds every grain value.
template <bool Colored, bool Overlaid, bool Narrow, bool Tabled>
void RenderGrain(const vl::Frame& f, const Setup& s, const Tail& tail, const float (&hi)[3][256], int32_t lo) {
    constexpr int kChannels = Colored ? 3 : 1;
    bool takes[256];
    for (int i = 0; i < 256; ++i) takes[i] = s.invert ? static_cast<double>(i) > s.Am : static_cast<double>(i) < s.A1;
    uint8_t self[256];
    FillSelf(tail, s.overlay, self);
    const double Br = s.Br;
    uint32_t state = g_generator->state;
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) VL_BODY {
        const int in[3] = {p.r, p.g, p.b};
        const double lum = Luminance(p);
        int r[2 * kChannels];
        Draw<2 * kChannels>(state, r);
        // The grain of a channel that keeps its value is drawn but never used.
        auto grain = [&](int c, int source) VL_BODY {
            const float inner = static_cast<float>(DrawValue(r[2 * c], 0, hi[c][source]));
            const float outer = static_cast<float>(DrawValue(r[2 * c + 1], 0, inner));
            return Trunc<Narrow>(static_cast<double>(outer) / 2 + lum + Br);
        };
        auto mix = [&](int ic, int32_t n) VL_BODY {
            return Tabled ? static_cast<int>(g_tailTable[ic][n - lo]) : Mix<Overlaid>(tail, ic, n);
        };
        int o[3] = {self[in[0]], self[in[1]], self[in[2]]};
        if (Colored) {
            for (int c = 0; c < 3; ++c)
                if (takes[in[c]]) o[c] = mix(in[c], grain(c, in[c]));
        } else if (takes[in[0]] | takes[in[1]] | takes[in[2]]) {
            const int32_t n = grain(0, in[0]);
            for (int c = 0; c < 3; ++c)
                if (takes[in[c]]) o[c] = mix(in[c], n);
        }
        Store(out, p, o[0], o[1], o[2]);
    });
    g_generator->state = state;
}

template <bool Colored, bool Overlaid, bool Narrow>
void RenderGrainWith(const vl::Frame& f, const Setup& s, const Tail& tail) {
    float hi[3][256];
    float least = 0, most = 0;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            hi[c][i] = static_cast<float>(static_cast<double>(i) + s.De + s.d[c]);
            least = hi[c][i] < least ? hi[c][i] : least;
            most = hi[c][i] > most ? hi[c][i] : most;
        }
    // Each draw covers less than half its range, so the grain's draw term lies within
    // [least / 4, most / 4]; one whole value more on each side covers the float roundings.
    if (Narrow) {
        const double low = std::floor(static_cast<double>(least) / 8 + s.Br) - 2;
        const double high = std::ceil(static_cast<double>(most) / 8 + 255 + static_cast<double>(s.Br)) + 2;
        const double span = high - low + 1;
        if (span <= kTailSpan && static_cast<double>(VisitedPixels(f)) >= 2 * 256 * span) {
            const int32_t lo = static_cast<int32_t>(low);
            FillTailTable(tail, s.overlay, lo, static_cast<int32_t>(span));
            return RenderGrain<Colored, Overlaid, Narrow, true>(f, s, tail, hi, lo);
        }
    }
    return RenderGrain<Colored, Overlaid, Narrow, false>(f, s, tail, hi, 0);
}

template <bool Narrow>
void RenderGrainFor(const vl::Frame& f, const Setup& s, const Tail& tail) {
    if (s.colored)
        return s.overlay ? RenderGrainWith<true, true, Narrow>(f, s, tail) : RenderGrainWith<true, false, Narrow>(f, s, tail);
    return s.overlay ? RenderGrainWith<false, true, Narrow>(f, s, tail) : RenderGrainWith<false, false, Narrow>(f, s, tail);
}

// "Noisy Painting": the two draws of a channel enter only through Sin1024 and Cos1024
// of their scaled values; with 32768 possible draws both are tables per "Density".
constexpr int kDraws = 32768;
float g_paintSin[kDraws];  // the sine is held as a float
double g_paintCos[kDraws];
struct PaintKey {
    uint32_t densityBits;
    bool valid;
} g_paintKey = {0, false};
bool g_paintFinite = false;  // every entry of both tables is finite
// Both tables in steps of 1/32, rounded to the nearest (off by at most 1/64): small
// enough to stay in the cache beside the sampled rows.
int16_t g_paintSinQ[kDraws], g_paintCosQ[kDraws];

int16_t Steps32(double v) {
    return static_cast<int16_t>(std::fabs(v) <= 512 ? static_cast<int32_t>(std::floor(v * 32 + 0.5)) : 0);
}

void FillPaintTables(float De) {
    uint32_t bits;
    std::memcpy(&bits, &De, sizeof bits);
    if (g_paintKey.valid && g_paintKey.densityBits == bits) return;
    bool finite = true;
    for (int r = 0; r < kDraws; ++r) {
        const float u = static_cast<float>(DrawValue(r, 0, 255));
        const float w = static_cast<float>(DrawValue(r, 0, 1));
        g_paintSin[r] = static_cast<float>(vl::Sin1024(static_cast<float>(static_cast<double>(u) * De)));
        g_paintCos[r] = vl::Cos1024(static_cast<float>(static_cast<double>(w) * De));
        finite = finite && std::fabs(g_paintSin[r]) <= 512 && std::fabs(g_paintCos[r]) <= 512;
        g_paintSinQ[r] = Steps32(g_paintSin[r]);
        g_paintCosQ[r] = Steps32(g_paintCos[r]);
    }
    g_paintFinite = finite;
    g_paintKey = PaintKey{bits, true};
}

// The displacement per step count t = 32 s' - 32 c' + 32 d (|t| <= kStepBound) where
// the margin leaves no doubt, else kUnsure; for frames whose displacements stay within
// +-127. Kept while P2 and "Brightness" stay.
constexpr int32_t kStepBound = 32768 + 32 * 255;
constexpr int32_t kUnsure = -128;
int8_t g_paintShift[2 * kStepBound + 1];  // 80 KB
struct ShiftKey {
    double unit, Br;
    bool valid;
} g_shiftKey = {0, 0, false};

void FillPaintShift(double unit, double margin, double Br) {
    if (g_shiftKey.valid && g_shiftKey.unit == unit && g_shiftKey.Br == Br) return;
    for (int32_t t = -kStepBound; t <= kStepBound; ++t) {
        const double v = t * unit + Br;
        const int32_t n = static_cast<int32_t>(v - margin);
        g_paintShift[t + kStepBound] =
            static_cast<int8_t>(n == static_cast<int32_t>(v + margin) && n > kUnsure && n <= 127 ? n : kUnsure);
    }
    g_shiftKey = ShiftKey{unit, Br, true};
}

// The rows go in chunks: first every pixel's draws and table values, then all the
// displacements at once (two per SSE2 step where every value is known to be finite and
// small), then the samples and stores, so that the table reads and the scattered samples
// of many pixels are in flight at once instead of one pixel's chain after the other.
constexpr int kPaintChunk = 256;

template <bool Colored, bool Narrow>
void RenderPaintingRows(const vl::Frame& f, const Setup& s) {
    constexpr int kChannels = Colored ? 3 : 1;
    const Source src = MakeSource(f);
    // (x - n) + (y - n) * w = x + y * w - n * (w + 1), all modulo 2^32.
    const int32_t diagonal = vl::WrapAdd(src.w, 1);
    const double P2 = s.P2, Br = s.Br;
    double d[3];
    for (int c = 0; c < 3; ++c) d[c] = s.d[c];
    // A sample reads its pixel in the buffer, or the pixel that straddles the buffer's
    // end (its bytes inside, zeros beyond), or zeros.
    static const uint8_t kZero[4] = {0, 0, 0, 0};
    uint8_t straddling[4];
    for (int c = 0; c < 4; ++c) {
        const int64_t offset = src.fullPixels * 4 + c;
        straddling[c] = offset < src.inBytes ? src.in[offset] : 0;
    }
    // The displacement's bound: |s|, |c| <= 512 and |d| <= 255.
    const int64_t reach = Narrow ? static_cast<int64_t>(1279.0 / P2 + std::fabs(Br)) + 2 : 0;
    // The displacement from the tables in 1/32 steps: (32 s' - 32 c' + 32 d) / (32 P2) + Br
    // lies within (1/32) / P2 of the exact value, plus roundings far below 1e-5. Where
    // that margin leaves no doubt about the truncation it is the exact result.
    const double unit = 1.0 / (32.0 * P2);
    const double margin = 0.0313 / P2 + 1e-5;
    int32_t tint32[3];
    for (int c = 0; c < 3; ++c) tint32[c] = 32 * s.dInt[c];
    // Where every displacement is small, the decision above is a table per step count.
    const bool small = Narrow && reach <= 127;
    if (small) FillPaintShift(unit, margin, Br);
    const int64_t w = src.w;
    alignas(16) int32_t shift[kChannels][kPaintChunk];
    const uint8_t* where[kChannels][kPaintChunk];
    uint32_t state = g_generator->state;
    for (int32_t y = 0; y < f.height; ++y) {
        uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
        const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
        const bool rowInside = rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes;
        for (int32_t x0 = 0; x0 < f.cols; x0 += kPaintChunk) {
            const int32_t m = f.cols - x0 < kPaintChunk ? f.cols - x0 : kPaintChunk;
            if (Narrow && small) {
                for (int32_t j = 0; j < m; ++j) {
                    int r[2 * kChannels];
                    Draw<2 * kChannels>(state, r);
                    for (int c = 0; c < kChannels; ++c) {
                        const int32_t t = g_paintSinQ[r[2 * c]] - g_paintCosQ[r[2 * c + 1]] + tint32[c];
                        int32_t n = g_paintShift[t + kStepBound];
                        if (n == kUnsure)
                            n = static_cast<int32_t>((g_paintSin[r[2 * c]] - g_paintCos[r[2 * c + 1]] + d[c]) / P2 + Br);
                        shift[c][j] = n;
                    }
                }
            } else if (Narrow) {
                for (int32_t j = 0; j < m; ++j) {
                    int r[2 * kChannels];
                    Draw<2 * kChannels>(state, r);
                    for (int c = 0; c < kChannels; ++c) {
                        const int32_t t = g_paintSinQ[r[2 * c]] - g_paintCosQ[r[2 * c + 1]] + tint32[c];
                        const double v = t * unit + Br;
                        int32_t n = static_cast<int32_t>(v - margin);
                        if (n != static_cast<int32_t>(v + margin))  // near a whole value: exactly
                            n = static_cast<int32_t>((g_paintSin[r[2 * c]] - g_paintCos[r[2 * c + 1]] + d[c]) / P2 + Br);
                        shift[c][j] = n;
                    }
                }
            } else {
                for (int32_t j = 0; j < m; ++j) {
                    int r[2 * kChannels];
                    Draw<2 * kChannels>(state, r);
                    for (int c = 0; c < kChannels; ++c)
                        shift[c][j] = ToInt((g_paintSin[r[2 * c]] - g_paintCos[r[2 * c + 1]] + d[c]) / P2 + Br);
                }
            }
            const int32_t base = Index(src, x0, y);
            const int64_t first = x0 + y * w;
            const bool interior =
                Narrow && first - reach * (w + 1) > 0 && first + m - 1 + reach * (w + 1) < src.interior;
            uint8_t* out = outRow + 4 * static_cast<int64_t>(x0);
            const uint8_t* in = rowInside ? f.in + rowStart + 4 * static_cast<int64_t>(x0) : nullptr;
            if (interior && rowInside) {
                // Every sample lies inside the buffer and away from the clamp.
                const uint8_t* origin = src.in + first * 4;
                const int64_t step = 4 * (w + 1);
                for (int32_t j = 0; j < m; ++j, in += 4, out += 4) {
                    const vl::Pixel p{in[0], in[1], in[2], in[3]};
                    const uint8_t* at = origin + 4 * j;
                    const int v0 = at[1 - step * shift[0][j]];
                    const int v1 = at[2 - step * shift[Colored ? 1 : 0][j]];
                    const int v2 = at[3 - step * shift[Colored ? 2 : 0][j]];
                    Store(out, p, g_fold[p.r * 256 + v0], g_fold[p.g * 256 + v1], g_fold[p.b * 256 + v2]);
                }
                continue;
            }
            for (int c = 0; c < kChannels; ++c)
                for (int32_t j = 0; j < m; ++j) {
                    const int32_t i = ClampIndex(src, vl::WrapSub(vl::WrapAdd(base, j), vl::WrapMul(shift[c][j], diagonal)));
                    where[c][j] = i >= 0 && i < src.fullPixels ? src.in + static_cast<int64_t>(i) * 4
                                  : i == src.fullPixels      ? straddling
                                                             : kZero;
                }
            for (int32_t j = 0; j < m; ++j, out += 4) {
                const vl::Pixel p = rowInside ? vl::Pixel{in[4 * j], in[4 * j + 1], in[4 * j + 2], in[4 * j + 3]}
                                              : vl::ReadInput(f, x0 + j, y);
                Store(out, p, g_fold[p.r * 256 + where[0][j][1]], g_fold[p.g * 256 + where[Colored ? 1 : 0][j][2]],
                      g_fold[p.b * 256 + where[Colored ? 2 : 0][j][3]]);
            }
        }
    }
    g_generator->state = state;
}

template <bool Colored>
void RenderPainting(const vl::Frame& f, const Setup& s, const Tail& tail) {
    FillPaintTables(s.De);
    int32_t identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = i;
    FillFold(tail, s.overlay, identity);
    // With finite tables, P2 >= 1 and a moderate "Brightness" the displacement is small.
    const bool narrow = g_paintFinite && s.P2 >= 1 && std::fabs(s.Br) < 1e9f;
    if (narrow) return RenderPaintingRows<Colored, true>(f, s);
    return RenderPaintingRows<Colored, false>(f, s);
}

// "Sharpness Noise": a five-point kernel on the clamped linear samples; inside the
// buffer and away from the clamp the neighbours are plain offsets of one index. The
// kernel's sum (-1020 .. 1275) and the input channel enter through separate terms, so
// both are tables per channel.
constexpr int32_t kKernelMin = -1020;
constexpr int32_t kKernelSpan = 1275 - kKernelMin + 1;
double g_kernelTerm[3][kKernelSpan];  // (S + Br) * kc
double g_inputTerm[3][256];           // (1 - kc) * ic

// The kernel at pixel (x, y), linear index i, per channel: five times the centre less
// its four neighbours, every sample by the clamped rule.
VL_INLINE void ClampedKernel(const Source& src, int32_t i, int32_t x, int32_t y, int32_t S[3]) {
    int32_t centre[3], below[3], right[3], left[3], above[3];
    FetchRgb(src, i, centre);
    FetchRgb(src, Index(src, x, vl::WrapAdd(y, 1)), below);
    FetchRgb(src, Index(src, vl::WrapAdd(x, 1), y), right);
    FetchRgb(src, Index(src, vl::WrapSub(x, 1), y), left);
    FetchRgb(src, Index(src, x, vl::WrapSub(y, 1)), above);
    for (int c = 0; c < 3; ++c) S[c] = 5 * centre[c] - below[c] - right[c] - left[c] - above[c];
}

template <bool Overlaid, bool Narrow>
void RenderSharpness(const vl::Frame& f, const Setup&, const Tail& tail) {
    const Source src = MakeSource(f);
    const int64_t w = src.w;
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) VL_BODY {
        const int in[3] = {p.r, p.g, p.b};
        const int32_t i = Index(src, x, y);
        int32_t S[3];
        if (i - w > 0 && i + w < src.interior) {
            const uint8_t* q = src.in + static_cast<int64_t>(i) * 4;
            const int64_t up = -4 * w, down = 4 * w;
            for (int c = 1; c <= 3; ++c)
                S[c - 1] = 5 * q[c] - q[down + c] - q[4 + c] - q[c - 4] - q[up + c];
        } else {
            ClampedKernel(src, i, x, y, S);
        }
        int o[3];
        for (int c = 0; c < 3; ++c)
            o[c] = Mix<Overlaid>(tail, in[c], Trunc<Narrow>(g_kernelTerm[c][S[c] - kKernelMin] + g_inputTerm[c][in[c]]));
        Store(out, p, o[0], o[1], o[2]);
    });
}

// On a frame whose input rows are exactly 4 * (input rowbytes div 4) bytes, the kernel's
// centre sample away from the clamp is the input pixel itself, so S = 5 ic - N with the
// neighbours' sum N (0 .. 1020): a channel's whole chain (kernel, overlay, blend, clamp)
// is one byte per (ic, N). Filling costs a few milliseconds per channel, so the tables
// are filled on the second frame in a row with the same values and kept while they stay;
// other frames, and small ones, evaluate the chain directly.
constexpr int kNeighbourSpan = 1021;
constexpr uint64_t kSharpTableMinPixels = 1u << 16;
uint8_t g_sharpTable[3][256][kNeighbourSpan];  // [channel][ic][N], 784 KB
struct SharpKey {
    uint32_t Am, Br, Bl;
    int32_t d[3];
    bool overlay, colored;
    bool operator==(const SharpKey& o) const {
        return Am == o.Am && Br == o.Br && Bl == o.Bl && d[0] == o.d[0] && d[1] == o.d[1] && d[2] == o.d[2] &&
               overlay == o.overlay && colored == o.colored;
    }
};
SharpKey g_sharpKey, g_sharpLastKey;  // the tables' values; the last frame's
bool g_sharpKeyValid = false, g_sharpLastKeyValid = false;

template <bool Overlaid, bool Narrow>
void FillSharpTable(int c, const Tail& tail) {
    for (int ic = 0; ic < 256; ++ic) {
        uint8_t* row = g_sharpTable[c][ic];
        const double input = g_inputTerm[c][ic];
        const double* kernel = g_kernelTerm[c] + (5 * ic - kKernelMin);  // S = 5 ic - N
        for (int n = 0; n < kNeighbourSpan; ++n)
            row[n] = static_cast<uint8_t>(Mix<Overlaid>(tail, ic, Trunc<Narrow>(kernel[-n] + input)));
    }
}

template <bool Colored, bool Overlaid, bool Narrow>
void RenderSharpnessTabled(const vl::Frame& f, const Tail& tail) {
    const Source src = MakeSource(f);
    const int64_t w = src.w;
    const uint8_t(*table[3])[kNeighbourSpan] = {g_sharpTable[0], g_sharpTable[Colored ? 1 : 0],
                                                g_sharpTable[Colored ? 2 : 0]};
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) VL_BODY {
        const int32_t i = Index(src, x, y);
        int o[3];
        if (i - w > 0 && i + w < src.interior) {
            const uint8_t* q = src.in + static_cast<int64_t>(i) * 4;
            const int64_t up = -4 * w, down = 4 * w;
            o[0] = table[0][p.r][q[down + 1] + q[5] + q[-3] + q[up + 1]];
            o[1] = table[1][p.g][q[down + 2] + q[6] + q[-2] + q[up + 2]];
            o[2] = table[2][p.b][q[down + 3] + q[7] + q[-1] + q[up + 3]];
        } else {
            const int in[3] = {p.r, p.g, p.b};
            int32_t S[3];
            ClampedKernel(src, i, x, y, S);
            for (int c = 0; c < 3; ++c)
                o[c] = Mix<Overlaid>(tail, in[c], Trunc<Narrow>(g_kernelTerm[c][S[c] - kKernelMin] + g_inputTerm[c][in[c]]));
        }
        Store(out, p, o[0], o[1], o[2]);
    });
}

template <bool Overlaid, bool Narrow>
void RenderSharpnessWith(const vl::Frame& f, const Setup& s, const Tail& tail) {
    // The centre sample is the input pixel only where input rows are whole pixels.
    const bool aligned = f.inRowbytes == 4 * f.inRowPixels;
    const SharpKey key{Bits(s.Am), Bits(s.Br), Bits(s.Bl), {s.dInt[0], s.dInt[1], s.dInt[2]}, s.overlay, s.colored};
    const bool kept = g_sharpKeyValid && g_sharpKey == key;
    const bool repeated = g_sharpLastKeyValid && g_sharpLastKey == key;
    g_sharpLastKey = key;
    g_sharpLastKeyValid = true;
    if (!aligned || (!kept && (!repeated || VisitedPixels(f) < kSharpTableMinPixels)))
        return RenderSharpness<Overlaid, Narrow>(f, s, tail);
    if (!kept) {
        g_sharpKeyValid = false;
        for (int c = 0; c < (s.colored ? 3 : 1); ++c) FillSharpTable<Overlaid, Narrow>(c, tail);
        g_sharpKey = key;
        g_sharpKeyValid = true;
    }
    if (s.colored) return RenderSharpnessTabled<true, Overlaid, Narrow>(f, tail);
    return RenderSharpnessTabled<false, Overlaid, Narrow>(f, tail);
}

void RenderSharpnessFor(const vl::Frame& f, const Setup& s, const Tail& tail) {
    const float k = static_cast<float>(MapRange(s.Am, 0, 255, 1, 64));
    double bound = 0;
    for (int c = 0; c < 3; ++c) {
        const double kc = static_cast<float>(static_cast<double>(k) + s.d[c]);
        for (int32_t j = 0; j < kKernelSpan; ++j) g_kernelTerm[c][j] = (static_cast<double>(j + kKernelMin) + s.Br) * kc;
        for (int ic = 0; ic < 256; ++ic) g_inputTerm[c][ic] = (1 - kc) * ic;
        const double reach = (1275 + std::fabs(static_cast<double>(s.Br))) * std::fabs(kc) + 255 * std::fabs(1 - kc);
        bound = reach > bound || reach != reach ? reach : bound;
    }
    // Every value stays well inside 32 bits (NaN fails the test).
    const bool narrow = bound < 2e9;
    if (s.overlay) return narrow ? RenderSharpnessWith<true, true>(f, s, tail) : RenderSharpnessWith<true, false>(f, s, tail);
    return narrow ? RenderSharpnessWith<false, true>(f, s, tail) : RenderSharpnessWith<false, false>(f, s, tail);
}

// Sample columns and row offsets of a per-frame shift, for frames up to this size;
// beyond it they are computed per pixel.
constexpr int32_t kMaxSide = 8192;
int32_t g_shiftedCol[kMaxSide];
int32_t g_shiftedRow[kMaxSide];  // the shifted row times the row length

// "Overpainter": the comparison "sample >= value + t4" on whole numbers becomes the
// smallest sample that passes, per value 0..255 (256: none passes); the painted and the
// kept value's tails are tables per channel.
template <bool Colored>
void RenderOverpainter(const vl::Frame& f, const Setup& s, const Tail& tail) {
    const Source src = MakeSource(f);
    int16_t least[256];
    for (int i = 0; i < 256; ++i) {
        int v = 0;
        while (v < 256 && !(static_cast<double>(v) >= static_cast<double>(i) + s.t4)) ++v;
        least[i] = static_cast<int16_t>(v);
    }
    uint8_t painted[3][256], self[256];
    for (int c = 0; c < 3; ++c) {
        const int32_t paint = ToInt(static_cast<double>(Colored ? s.K[c] : 128) + s.Br);
        for (int ic = 0; ic < 256; ++ic) painted[c][ic] = static_cast<uint8_t>(MixAny(tail, s.overlay, ic, paint));
    }
    FillSelf(tail, s.overlay, self);
    const double s4 = s.s4;
    const int32_t cols = f.cols < kMaxSide ? f.cols : kMaxSide;
    const int32_t rows = f.height < kMaxSide ? f.height : kMaxSide;
    for (int32_t x = 0; x < cols; ++x) g_shiftedCol[x] = ToInt(x + s4);
    for (int32_t y = 0; y < rows; ++y) g_shiftedRow[y] = vl::WrapMul(ToInt(y + s4), src.w);
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) VL_BODY {
        const int32_t sx = x < kMaxSide ? g_shiftedCol[x] : ToInt(x + s4);
        const int32_t sy = y < kMaxSide ? g_shiftedRow[y] : vl::WrapMul(ToInt(y + s4), src.w);
        const int32_t i = vl::WrapAdd(sx, sy);
        const int in[3] = {p.r, p.g, p.b};
        int o[3];
        if (Colored) {
            int32_t sample[3];
            FetchRgb(src, i, sample);
            for (int c = 0; c < 3; ++c) o[c] = Select(sample[c] >= least[in[c]], painted[c][in[c]], self[in[c]]);
        } else {
            const bool paints = Fetch(src, i, 1) >= least[Luminance(p)];
            for (int c = 0; c < 3; ++c) o[c] = Select(paints, painted[0][in[c]], self[in[c]]);
        }
        Store(out, p, o[0], o[1], o[2]);
    });
}

// "Mud": the displacement is a remainder of the luminance (0..255), so both
// remainders are tables per frame; the sampled byte's tail is one more table.
template <bool Colored>
void RenderMud(const vl::Frame& f, const Setup& s, const Tail& tail) {
    const Source src = MakeSource(f);
    const float colBase = static_cast<float>(MapRange(s.Am, 0, 255, 0, static_cast<float>(s.W)));
    const float rowBase = static_cast<float>(MapRange(s.De, 0, 255, 0, static_cast<float>(s.H)));
    double colRem[256], rowRem[256];
    int32_t value[256];
    for (int i = 0; i < 256; ++i) {
        colRem[i] = FloatRemainder(static_cast<float>(i), colBase);
        rowRem[i] = FloatRemainder(static_cast<float>(i), rowBase);
        value[i] = ToInt(static_cast<double>(s.invert ? 255 - i : i) + s.Br);
    }
    FillFold(tail, s.overlay, value);
    // The tint moves both axes: + d * (w + 1) on the linear index, modulo 2^32.
    int32_t tint[3];
    for (int c = 0; c < 3; ++c) tint[c] = vl::WrapMul(s.dInt[c], vl::WrapAdd(src.w, 1));
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) VL_BODY {
        const int32_t lum = Luminance(p);
        const int32_t base = Index(src, ToInt(x + colRem[lum]), ToInt(y + rowRem[lum]));
        int32_t v[3];
        if (Colored) {
            for (int c = 0; c < 3; ++c) v[c] = Fetch(src, vl::WrapAdd(base, tint[c]), c + 1);
        } else {
            FetchRgb(src, base, v);
        }
        Store(out, p, g_fold[p.r * 256 + v[0]], g_fold[p.g * 256 + v[1]], g_fold[p.b * 256 + v[2]]);
    });
}

// "Slicer": held values run on in loop order through the whole frame, padding included.
// The threshold on whole distances is the least distance that passes (256: none).
void RenderSlicer(const vl::Frame& f, const Setup& s, const Tail& tail) {
    int32_t value[256];
    int32_t least = 256;
    for (int i = 255; i >= 0; --i) {
        value[i] = ToInt(static_cast<double>(i) + s.Br);
        if (static_cast<double>(i) >= static_cast<double>(s.T6)) least = i;
    }
    // The test is monotone in the distance, so the least passing one decides for all.
    FillFold(tail, s.overlay, value);
    int32_t held[3] = {0, 0, 0};
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) VL_BODY {
        const int in[3] = {p.r, p.g, p.b};
        for (int c = 0; c < 3; ++c) held[c] = Select(std::abs(in[c] - held[c]) >= least, in[c], held[c]);
        Store(out, p, g_fold[p.r * 256 + held[0]], g_fold[p.g * 256 + held[1]], g_fold[p.b * 256 + held[2]]);
    });
}

// A popup value no choice names (a damaged project): the colour passes unchanged
// through the alpha mix.
void RenderPassThrough(const vl::Frame& f) {
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) VL_BODY { Store(out, p, p.r, p.g, p.b); });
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
    auto slider = [&](int index) { return static_cast<float>(params[index]->u.fs_d.value); };
    auto checkbox = [&](int index) { return (params[index]->u.bd.value & 0xFFFF) != 0; };

    Setup s;
    s.Am = slider(2);
    s.De = slider(3);
    s.Br = slider(4);
    s.Bl = slider(5);
    s.invert = checkbox(6);
    s.colored = checkbox(7);
    s.overlay = checkbox(8);
    const PF_Pixel colour = params[9]->u.cd.value;
    s.K[0] = colour.red;
    s.K[1] = colour.green;
    s.K[2] = colour.blue;
    const int avg = (s.K[0] + s.K[1] + s.K[2]) / 3;
    for (int c = 0; c < 3; ++c) {
        s.dInt[c] = s.colored ? s.K[c] - avg : 0;
        s.d[c] = static_cast<float>(s.dInt[c]);
    }
    s.T0 = static_cast<float>(MapRange(s.De, 0, 255, 255, 0));
    s.s4 = static_cast<float>(MapRange(s.De, 0, 255, -16, 16));
    s.t4 = static_cast<float>(MapRange(s.Am, 0, 255, 128, 0));
    s.P2 = static_cast<float>(MapRange(s.Am, 0, 255, 255, 1));
    s.T6 = static_cast<float>(MapRange(s.Am, 0, 255, 1, 128));
    s.A1 = static_cast<float>(255.0 - s.Am);
    s.W = output->width;
    s.H = output->height;

    FillScaled();
    const int mode = vl::ModeIndex(params[1]);
    if (mode < kNoiseCreator || mode > kSlicer) return RenderPassThrough(frame);
    const Tail tail = MakeTail(s.Bl);
    const bool ov = s.overlay;
    switch (mode) {
        case kNoiseCreator: {
            bool silent = true;
            for (int c = 0; c < (s.colored ? 3 : 1); ++c) silent = silent && NoiseAlwaysZero(NoiseBound(s, c), s);
            if (silent) return RenderNoiseless(frame, s, tail, s.colored ? 6 : 2);
            if (s.colored) return ov ? RenderNoise<true, true>(frame, s, tail) : RenderNoise<true, false>(frame, s, tail);
            return ov ? RenderNoise<false, true>(frame, s, tail) : RenderNoise<false, false>(frame, s, tail);
        }
        case kBrightnessGrain: {
            // The grain lies between 0 and a quarter of its bound, plus the luminance and
            // "Brightness": with moderate finite values it needs no range test.
            const bool narrow = std::fabs(s.De) < 1e6f && std::fabs(s.Br) < 1e6f;
            if (narrow) return RenderGrainFor<true>(frame, s, tail);
            return RenderGrainFor<false>(frame, s, tail);
        }
        case kNoisyPainting:
            return s.colored ? RenderPainting<true>(frame, s, tail) : RenderPainting<false>(frame, s, tail);
        case kSharpnessNoise: return RenderSharpnessFor(frame, s, tail);
        case kOverpainter:
            return s.colored ? RenderOverpainter<true>(frame, s, tail) : RenderOverpainter<false>(frame, s, tail);
        case kMud: return s.colored ? RenderMud<true>(frame, s, tail) : RenderMud<false>(frame, s, tail);
        default: return RenderSlicer(frame, s, tail);
    }
}
