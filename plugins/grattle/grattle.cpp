// "Grattle": seven noise, grain, sharpen and smear modes, each followed by the same
// optional overlay, the blend with the source by "Blending" and the alpha mix.
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "effect.h"
#include "frame.h"
#include "grattle.h"
#include "params.h"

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

// ---------------------------------------------------------------------------------
// The common tail: overlay, blend by "Blending", clamp. It depends only on the input
// channel and the mode's value, so a frame looks it up in a table over a window of
// values (kept while "Blending" and "Overlay" stay); beyond the window it saturates
// where that is provable, else it is evaluated directly.

constexpr int32_t kTailMin = -512;
constexpr int32_t kTailSpan = 1280;                // values -512 .. 767
constexpr int32_t kTailMax = kTailMin + kTailSpan - 1;
constexpr int64_t kTailTableMinPixels = 1 << 15;   // smaller frames evaluate directly
// With "Blending" in 0..255 the tail never falls as the value rises (the blend is a
// convex mix, the overlay's products stay inside 32 bits up to this size), so a value
// beyond the window gives the window's end result once that is already 255 (or 0).
constexpr int32_t kOverlayMonotone = 8000000;

uint8_t g_tail[kTailSpan * 256];
bool g_tailHigh[256], g_tailLow[256];  // the window's top gives 255, its bottom 0
struct TailKey {
    uint32_t blendBits;
    bool overlay;
    bool valid;
} g_tailKey = {0, false, false};

// The pixel loops are one body each: the per-pixel helpers and the loop bodies are
// inlined into them, the rare direct evaluation of the tail is kept out.
#if defined(__GNUC__)
#define VL_COLD __attribute__((noinline, cold))
#define VL_INLINE inline __attribute__((always_inline))
#define VL_BODY __attribute__((always_inline))
#else
#define VL_COLD __declspec(noinline)
#define VL_INLINE __forceinline
#define VL_BODY
#endif

struct Tail;
VL_COLD int TailDirect(const Tail& t, int ic, int32_t v);

struct Tail {
    bool overlay;
    float Bl;
    double keep;        // 1 - Bl / 255, the input's share
    int32_t span;       // kTailSpan when the table is filled for this frame, else 0
    int32_t saturates;  // values up to this magnitude may use g_tailHigh / g_tailLow; else -1

    int Direct(int ic, int32_t v) const {
        if (overlay)
            v = ic < 128 ? vl::WrapMul(2 * ic, v) / 255
                         : 255 - vl::WrapMul(2 * (255 - ic), vl::WrapSub(255, v)) / 255;
        return vl::Clamp255(ToInt(static_cast<double>(v) * Bl / 255 + ic * keep));
    }
    VL_INLINE int Mix(int ic, int32_t v) const {
        const uint32_t k = static_cast<uint32_t>(v) - static_cast<uint32_t>(kTailMin);
        if (k < static_cast<uint32_t>(span)) return g_tail[k * 256 + static_cast<uint32_t>(ic)];
        if (v > kTailMax && v <= saturates && g_tailHigh[ic]) return 255;
        if (v < kTailMin && v >= -saturates && g_tailLow[ic]) return 0;
        return TailDirect(*this, ic, v);
    }
};

int TailDirect(const Tail& t, int ic, int32_t v) { return t.Direct(ic, v); }

Tail MakeTail(bool overlay, float Bl, int64_t pixels) {
    Tail t{overlay, Bl, 1 - static_cast<double>(Bl) / 255, 0, -1};
    uint32_t bits;
    std::memcpy(&bits, &Bl, sizeof bits);
    const bool cached = g_tailKey.valid && g_tailKey.blendBits == bits && g_tailKey.overlay == overlay;
    if (!cached && pixels < kTailTableMinPixels) return t;
    if (!cached) {
        for (int32_t k = 0; k < kTailSpan; ++k)
            for (int ic = 0; ic < 256; ++ic) g_tail[k * 256 + ic] = static_cast<uint8_t>(t.Direct(ic, k + kTailMin));
        for (int ic = 0; ic < 256; ++ic) {
            g_tailHigh[ic] = g_tail[(kTailSpan - 1) * 256 + ic] == 255;
            g_tailLow[ic] = g_tail[ic] == 0;
        }
        g_tailKey = TailKey{bits, overlay, true};
    }
    t.span = kTailSpan;
    if (Bl >= 0 && Bl <= 255) t.saturates = overlay ? kOverlayMonotone : INT32_MAX;
    return t;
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

VL_INLINE void Store(uint8_t* out, const vl::Pixel& p, int r, int g, int b) {
    const int a = p.a, na = 255 - p.a;
    out[0] = static_cast<uint8_t>(a);
    out[1] = static_cast<uint8_t>(r * a / 255 + na * p.r / 255);
    out[2] = static_cast<uint8_t>(g * a / 255 + na * p.g / 255);
    out[3] = static_cast<uint8_t>(b * a / 255 + na * p.b / 255);
}

VL_INLINE void Finish(uint8_t* out, const vl::Pixel& p, const Tail& tail, const int32_t v[3]) {
    Store(out, p, tail.Mix(p.r, v[0]), tail.Mix(p.g, v[1]), tail.Mix(p.b, v[2]));
}

// a where the test holds, else b, without a branch: on noisy input the test is a coin toss.
VL_INLINE int32_t Select(bool test, int32_t a, int32_t b) {
    return b ^ ((a ^ b) & -static_cast<int32_t>(test));
}

VL_INLINE int32_t Luminance(const vl::Pixel& p) { return (76 * p.r + 150 * p.g + 29 * p.b) / 256; }

// "Noise Creator": two draws per drawn channel (only red with "Colored" off).
template <bool Colored, bool Invert>
void RenderNoise(const vl::Frame& f, const Setup& s, const Tail& tail) {
    float hi[3];
    for (int c = 0; c < 3; ++c) hi[c] = static_cast<float>(static_cast<double>(s.Am) + s.d[c]);
    const double T0 = s.T0, Br = s.Br;
    auto noise = [&](int c) VL_BODY {
        const float inner = static_cast<float>(vl::RandomRange(1, hi[c]));
        const float outer = static_cast<float>(vl::RandomRange(1, inner));
        const int32_t n = ToInt(static_cast<double>(outer) + Br);
        return static_cast<double>(n) <= T0 ? 0 : n;
    };
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) VL_BODY {
        int32_t n[3];
        n[0] = noise(0);
        if (Colored) {
            n[1] = noise(1);
            n[2] = noise(2);
        } else {
            n[1] = n[2] = n[0];
        }
        const int in[3] = {p.r, p.g, p.b};
        int32_t v[3];
        for (int c = 0; c < 3; ++c) v[c] = Invert ? vl::WrapSub(in[c], n[c]) : vl::WrapAdd(in[c], n[c]);
        Finish(out, p, tail, v);
    });
}

// "Brightness Grain": the draws' upper bound and the dark/bright test depend only on
// the channel value, so both are tables over 0..255.
template <bool Colored>
void RenderGrain(const vl::Frame& f, const Setup& s, const Tail& tail) {
    float hi[3][256];
    bool takes[256];
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) hi[c][i] = static_cast<float>(static_cast<double>(i) + s.De + s.d[c]);
        takes[i] = s.invert ? static_cast<double>(i) > s.Am : static_cast<double>(i) < s.A1;
    }
    const double Br = s.Br;
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) VL_BODY {
        const int in[3] = {p.r, p.g, p.b};
        const int32_t lum = Luminance(p);
        auto grain = [&](int c) VL_BODY {
            const float inner = static_cast<float>(vl::RandomRange(0, hi[c][in[c]]));
            const float outer = static_cast<float>(vl::RandomRange(0, inner));
            return ToInt(static_cast<double>(outer) / 2 + lum + Br);
        };
        int32_t n[3];
        n[0] = grain(0);
        if (Colored) {
            n[1] = grain(1);
            n[2] = grain(2);
        } else {
            n[1] = n[2] = n[0];
        }
        int32_t v[3];
        for (int c = 0; c < 3; ++c) v[c] = Select(takes[in[c]], n[c], in[c]);
        Finish(out, p, tail, v);
    });
}

// "Noisy Painting": the two draws of a channel enter only through Sin1024 and Cos1024
// of their scaled values; with 32768 possible draws both are tables per "Density".
constexpr int kDraws = 32768;
float g_paintSin[kDraws];
double g_paintCos[kDraws];
struct PaintKey {
    uint32_t densityBits;
    bool valid;
} g_paintKey = {0, false};

// The value RandomRange(lo, hi) returns for the draw r.
inline double DrawValue(int r, float lo, float hi) {
    return static_cast<double>(r) * (static_cast<double>(hi) - lo) / 65536.0 + lo;
}

void FillPaintTables(float De) {
    uint32_t bits;
    std::memcpy(&bits, &De, sizeof bits);
    if (g_paintKey.valid && g_paintKey.densityBits == bits) return;
    for (int r = 0; r < kDraws; ++r) {
        const float u = static_cast<float>(DrawValue(r, 0, 255));
        const float w = static_cast<float>(DrawValue(r, 0, 1));
        g_paintSin[r] = static_cast<float>(vl::Sin1024(static_cast<float>(static_cast<double>(u) * De)));
        g_paintCos[r] = vl::Cos1024(static_cast<float>(static_cast<double>(w) * De));
    }
    g_paintKey = PaintKey{bits, true};
}

template <bool Colored>
void RenderPainting(const vl::Frame& f, const Setup& s, const Tail& tail) {
    FillPaintTables(s.De);
    const Source src = MakeSource(f);
    const double P2 = s.P2, Br = s.Br;
    auto shift = [&](int c) VL_BODY {
        const int u = vl::NextRandom();
        const int w = vl::NextRandom();
        return ToInt((g_paintSin[u] - g_paintCos[w] + s.d[c]) / P2 + Br);
    };
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) VL_BODY {
        int32_t v[3];
        if (Colored) {
            for (int c = 0; c < 3; ++c) {
                const int32_t n = shift(c);
                v[c] = Fetch(src, Index(src, vl::WrapSub(x, n), vl::WrapSub(y, n)), c + 1);
            }
        } else {
            const int32_t n = shift(0);
            FetchRgb(src, Index(src, vl::WrapSub(x, n), vl::WrapSub(y, n)), v);
        }
        Finish(out, p, tail, v);
    });
}

// "Sharpness Noise": a five-point kernel on the clamped linear samples; inside the
// buffer and away from the clamp the neighbours are plain offsets of one index.
void RenderSharpness(const vl::Frame& f, const Setup& s, const Tail& tail) {
    const Source src = MakeSource(f);
    const float k = static_cast<float>(MapRange(s.Am, 0, 255, 1, 64));
    double kc[3], rest[3];
    for (int c = 0; c < 3; ++c) {
        kc[c] = static_cast<float>(static_cast<double>(k) + s.d[c]);
        rest[c] = 1 - kc[c];
    }
    const double Br = s.Br;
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
            int32_t centre[3], below[3], right[3], left[3], above[3];
            FetchRgb(src, i, centre);
            FetchRgb(src, Index(src, x, vl::WrapAdd(y, 1)), below);
            FetchRgb(src, Index(src, vl::WrapAdd(x, 1), y), right);
            FetchRgb(src, Index(src, vl::WrapSub(x, 1), y), left);
            FetchRgb(src, Index(src, x, vl::WrapSub(y, 1)), above);
            for (int c = 0; c < 3; ++c) S[c] = 5 * centre[c] - below[c] - right[c] - left[c] - above[c];
        }
        int32_t v[3];
        for (int c = 0; c < 3; ++c) v[c] = ToInt((S[c] + Br) * kc[c] + rest[c] * in[c]);
        Finish(out, p, tail, v);
    });
}

// "Overpainter": the comparison "sample >= value + t4" on whole numbers becomes the
// smallest sample that passes, per value 0..255 (256: none passes).
template <bool Colored>
void RenderOverpainter(const vl::Frame& f, const Setup& s, const Tail& tail) {
    const Source src = MakeSource(f);
    int16_t least[256];
    for (int i = 0; i < 256; ++i) {
        int v = 0;
        while (v < 256 && !(static_cast<double>(v) >= static_cast<double>(i) + s.t4)) ++v;
        least[i] = static_cast<int16_t>(v);
    }
    int32_t paint[3];
    for (int c = 0; c < 3; ++c) paint[c] = ToInt(static_cast<double>(Colored ? s.K[c] : 128) + s.Br);
    const double s4 = s.s4;
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) VL_BODY {
        const int32_t i = Index(src, ToInt(x + s4), ToInt(y + s4));
        const int in[3] = {p.r, p.g, p.b};
        int32_t v[3];
        if (Colored) {
            int32_t sample[3];
            FetchRgb(src, i, sample);
            for (int c = 0; c < 3; ++c) v[c] = Select(sample[c] >= least[in[c]], paint[c], in[c]);
        } else {
            const bool paints = Fetch(src, i, 1) >= least[Luminance(p)];
            for (int c = 0; c < 3; ++c) v[c] = Select(paints, paint[0], in[c]);
        }
        Finish(out, p, tail, v);
    });
}

// "Mud": the displacement is a remainder of the luminance (0..255), so both
// remainders are tables per frame; the sampled byte maps through one more table.
template <bool Colored>
void RenderMud(const vl::Frame& f, const Setup& s, const Tail& tail) {
    const Source src = MakeSource(f);
    const float colBase = static_cast<float>(MapRange(s.Am, 0, 255, 0, static_cast<float>(s.W)));
    const float rowBase = static_cast<float>(MapRange(s.De, 0, 255, 0, static_cast<float>(s.H)));
    float colRem[256], rowRem[256];
    int32_t value[256];
    for (int i = 0; i < 256; ++i) {
        colRem[i] = FloatRemainder(static_cast<float>(i), colBase);
        rowRem[i] = FloatRemainder(static_cast<float>(i), rowBase);
        value[i] = ToInt(static_cast<double>(s.invert ? 255 - i : i) + s.Br);
    }
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) VL_BODY {
        const int32_t lum = Luminance(p);
        const int32_t sx = ToInt(x + static_cast<double>(colRem[lum]));
        const int32_t sy = ToInt(y + static_cast<double>(rowRem[lum]));
        int32_t v[3];
        if (Colored) {
            for (int c = 0; c < 3; ++c)
                v[c] = value[Fetch(src, Index(src, vl::WrapAdd(sx, s.dInt[c]), vl::WrapAdd(sy, s.dInt[c])), c + 1)];
        } else {
            int32_t sample[3];
            FetchRgb(src, Index(src, sx, sy), sample);
            for (int c = 0; c < 3; ++c) v[c] = value[sample[c]];
        }
        Finish(out, p, tail, v);
    });
}

// "Slicer": held values run on in loop order through the whole frame, padding included.
void RenderSlicer(const vl::Frame& f, const Setup& s, const Tail& tail) {
    bool takes[256];  // by the distance |input - held|, 0..255
    int32_t value[256];
    for (int i = 0; i < 256; ++i) {
        takes[i] = static_cast<double>(i) >= static_cast<double>(s.T6);
        value[i] = ToInt(static_cast<double>(i) + s.Br);
    }
    int held[3] = {0, 0, 0};
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) VL_BODY {
        const int in[3] = {p.r, p.g, p.b};
        int32_t v[3];
        for (int c = 0; c < 3; ++c) {
            held[c] = Select(takes[std::abs(in[c] - held[c])], in[c], held[c]);
            v[c] = value[held[c]];
        }
        Finish(out, p, tail, v);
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

void Render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output) {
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

    const int mode = vl::ModeIndex(params[1]);
    if (mode < kNoiseCreator || mode > kSlicer) return RenderPassThrough(frame);
    const Tail tail = MakeTail(s.overlay, s.Bl, static_cast<int64_t>(frame.cols) * frame.height);
    switch (mode) {
        case kNoiseCreator:
            if (s.colored) return s.invert ? RenderNoise<true, true>(frame, s, tail) : RenderNoise<true, false>(frame, s, tail);
            return s.invert ? RenderNoise<false, true>(frame, s, tail) : RenderNoise<false, false>(frame, s, tail);
        case kBrightnessGrain:
            return s.colored ? RenderGrain<true>(frame, s, tail) : RenderGrain<false>(frame, s, tail);
        case kNoisyPainting:
            return s.colored ? RenderPainting<true>(frame, s, tail) : RenderPainting<false>(frame, s, tail);
        case kSharpnessNoise: return RenderSharpness(frame, s, tail);
        case kOverpainter:
            return s.colored ? RenderOverpainter<true>(frame, s, tail) : RenderOverpainter<false>(frame, s, tail);
        case kMud: return s.colored ? RenderMud<true>(frame, s, tail) : RenderMud<false>(frame, s, tail);
        default: return RenderSlicer(frame, s, tail);
    }
}
