// "Grattle": what every mode's pixel loop shares: branch-free selection, the alpha
// store, the generator's draws kept in a register, and the clamped input samples.
#pragma once

#include <cstdint>

#include "frame.h"
#include "generator.h"
#include "mix_simd.h"
#include "vlmath.h"

// The pixel loops are one body each: the per-pixel helpers and the loop bodies are
// inlined into them.
#if defined(__GNUC__)
#define VL_INLINE inline __attribute__((always_inline))
#define VL_BODY __attribute__((always_inline))
#else
#define VL_INLINE __forceinline
#define VL_BODY
#endif

namespace grattle {

// a where the test holds, else b, without a branch: on noisy input the test is a coin toss.
VL_INLINE int32_t Select(bool test, int32_t a, int32_t b) {
    return b ^ ((a ^ b) & -static_cast<int32_t>(test));
}

// Truncation where the frame's bounds keep every value finite and inside 32 bits,
// so the plain conversion gives what ToInt gives.
template <bool Narrow>
VL_INLINE int32_t Trunc(double v) {
    return Narrow ? static_cast<int32_t>(v) : vl::ToInt(v);
}

// x * a / 255 for bytes x and a: the alpha mix's two terms, one lookup each.
struct ScaledBytes {
    uint8_t by[256][256];  // [a][x]
};
constexpr ScaledBytes MakeScaledBytes() {
    ScaledBytes t{};
    for (int a = 0; a < 256; ++a)
        for (int x = 0; x < 256; ++x) t.by[a][x] = static_cast<uint8_t>(x * a / 255);
    return t;
}
inline constexpr ScaledBytes kScaled = MakeScaledBytes();

// Stores the clamped results r, g, b mixed with the input by its alpha.
VL_INLINE void Store(uint8_t* out, const vl::Pixel& p, int r, int g, int b) {
    if (p.a == 255) {  // opaque: the results themselves (the usual case, and runs of it)
        out[0] = 255;
        out[1] = static_cast<uint8_t>(r);
        out[2] = static_cast<uint8_t>(g);
        out[3] = static_cast<uint8_t>(b);
        return;
    }
    const uint8_t* mine = kScaled.by[p.a];
    const uint8_t* input = kScaled.by[255 - p.a];
    out[0] = static_cast<uint8_t>(p.a);
    out[1] = static_cast<uint8_t>(mine[r] + input[p.r]);
    out[2] = static_cast<uint8_t>(mine[g] + input[p.g]);
    out[3] = static_cast<uint8_t>(mine[b] + input[p.b]);
}

// ---------------------------------------------------------------------------------
// The generator, kept in a register for the frame: a pixel's draws come from its first
// state independently (n steps are one affine map), and the chain between pixels is a
// single jump.

template <int N>
struct Jumps {
    vl::GeneratorJump by[N];  // by[j]: j + 1 steps
    constexpr Jumps() : by() {
        for (int j = 0; j < N; ++j) by[j] = vl::JumpOf(static_cast<uint64_t>(j) + 1);
    }
};

// The next N draws (0..32767) of the generator state, which moves on by N.
template <int N>
VL_INLINE void Draw(uint32_t& state, int draws[N]) {
    static constexpr Jumps<N> kJumps{};
    for (int j = 0; j < N; ++j) draws[j] = vl::DrawOf(kJumps.by[j].Apply(state));
    state = kJumps.by[N - 1].Apply(state);
}

// The value vl::Generator::Range(lo, hi) returns for the draw r.
VL_INLINE double DrawValue(int r, float lo, float hi) {
    constexpr double kDrawScale = 65536.0;  // a draw covers at most half of the range
    return static_cast<double>(r) * (static_cast<double>(hi) - lo) / kDrawScale + lo;
}

// Pixels the loop visits: every column of the stride in every row.
inline uint64_t VisitedPixels(const vl::Frame& f) {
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

inline Source MakeSource(const vl::Frame& f) {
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

}  // namespace grattle
