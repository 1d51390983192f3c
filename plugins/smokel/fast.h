// What the fast routine's files share: the clamped sampler every displaced read goes
// through, the stores, the instance with its tables, and each family's render.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "atan_steps.h"
#include "effect.h"
#include "frame.h"
#include "generator.h"
#include "smokel.h"
#include "vlmath.h"

namespace smokel {

using vl::ToInt;
using vl::WrapAdd;
using vl::WrapMul;
using vl::WrapSub;

// Largest accumulator of the line and polar blurs: the pixel plus four taps per step,
// 255 each.
constexpr int32_t kMaxSum = 255 * (1 + 4 * kMaxSteps);
// Columns the per-column tables serve: the largest frame side and a row stride padded
// by up to 64 pixels. Wider strides take the direct paths.
constexpr int32_t kMaxColumns = vl::kMaxFrameSide + 64;
constexpr int32_t kMaxRows = vl::kMaxFrameSide;
// ang runs 0 to kAngSteps: t rounded to a float may reach 360 degrees and a little.
constexpr int32_t kAngles = static_cast<int32_t>(kAngSteps) + 1;
// Cos1024 / Sin1024 at whole steps: the pixel's step plus the circle taps either way.
constexpr int32_t kTrigLo = -kMaxSteps;
constexpr int32_t kTrigCount = kAngles + 2 * kMaxSteps;

struct Rgb {
    int32_t v[3];
};

// The input as every displaced read sees it: one linear index over rows of inW
// pixels with the output height as row count, clamped as a whole; bytes beyond the
// input buffer read as 0.
struct Sampler {
    const uint8_t* in;
    int64_t bytes;
    int32_t w;     // inW
    int32_t end;   // inW * H: the first index past the layer
    int32_t last;  // (H - 1) * inW: the first pixel of the last row
    int32_t h;     // H

    int32_t Clamp(int32_t i) const { return i <= 0 ? 0 : (i >= end ? last : i); }
    int32_t Index(int32_t px, int32_t py) const { return Clamp(WrapAdd(px, WrapMul(py, w))); }
    Rgb Load(int32_t clamped) const {
        const int64_t off = static_cast<int64_t>(clamped) * 4;
        if (off >= 0 && off + 4 <= bytes) {
            const uint8_t* p = in + off;
            return Rgb{{p[1], p[2], p[3]}};
        }
        Rgb v;
        for (int c = 0; c < 3; ++c) {
            const int64_t o = off + 1 + c;
            v.v[c] = (o >= 0 && o < bytes) ? in[o] : 0;
        }
        return v;
    }
    // Sample at an unclamped linear index.
    Rgb AtLinear(int32_t i) const { return Load(Clamp(i)); }
    Rgb At(int32_t px, int32_t py) const { return Load(Index(px, py)); }

    // True when every clamped index lies in the buffer, so a load needs no test.
    bool Whole() const {
        const int64_t pixels = static_cast<int64_t>(w) * h;
        return w > 0 && h > 0 && pixels <= INT32_MAX && pixels * 4 <= bytes;
    }
    // Whole() frames only: the three colour bytes of a clamped index.
    Rgb LoadWhole(int32_t clamped) const {
        const uint8_t* p = in + static_cast<int64_t>(clamped) * 4;
        return Rgb{{p[1], p[2], p[3]}};
    }
    // Whole() frames only: the pixel as four 16-bit lanes (alpha, green, red, blue), so
    // that sums of up to 257 pixels add without carries between the channels.
    uint64_t Packed(int32_t clamped) const {
        uint32_t v;
        std::memcpy(&v, in + static_cast<int64_t>(clamped) * 4, 4);
        return (v & 0x00FF00FFu) | (static_cast<uint64_t>((v >> 8) & 0x00FF00FFu) << 32);
    }
};

inline Sampler MakeSampler(const vl::Frame& f) {
    Sampler in;
    in.in = f.in;
    in.bytes = f.inBytes;
    in.w = f.inRowPixels;
    in.end = WrapMul(f.inRowPixels, f.height);
    in.last = WrapMul(WrapSub(f.height, 1), f.inRowPixels);
    in.h = f.height;
    return in;
}

// Lanes of a packed sum.
inline int32_t LaneR(uint64_t v) { return static_cast<int32_t>((v >> 32) & 0xFFFF); }
inline int32_t LaneG(uint64_t v) { return static_cast<int32_t>((v >> 16) & 0xFFFF); }
inline int32_t LaneB(uint64_t v) { return static_cast<int32_t>(v >> 48); }

template <bool kWhole>
inline Rgb LoadAt(const Sampler& in, int32_t clamped) {
    if constexpr (kWhole)
        return in.LoadWhole(clamped);
    else
        return in.Load(clamped);
}

// A clamped sample as a packed sum term, with or without the bounds test.
template <bool kWhole>
inline uint64_t PackedSample(const Sampler& in, int32_t clamped) {
    if constexpr (kWhole) {
        return in.Packed(clamped);
    } else {
        const Rgb v = in.Load(clamped);
        return static_cast<uint64_t>(v.v[1]) << 16 | static_cast<uint64_t>(v.v[0]) << 32 |
               static_cast<uint64_t>(v.v[2]) << 48;
    }
}

// The per-frame values with the input as the sampler sees it.
struct Pass : Setup {
    Sampler in;
};

// Inlined into every pixel loop: a call per pixel costs as much as the mix itself.
[[gnu::always_inline]] inline void Store(uint8_t* out, const vl::Pixel& p, int32_t r, int32_t g, int32_t b) {
    vl::StorePixel(out, p.a, vl::AlphaMix(r, p.a, p.r), vl::AlphaMix(g, p.a, p.g), vl::AlphaMix(b, p.a, p.b));
}

// Pixel's angle in degrees about the middle, as the helper returns it.
inline double Angle(const Pass& s, int32_t x, int32_t y) {
    return vl::PointAngle(static_cast<float>(x), static_cast<float>(y), s.cxf, s.cyf);
}

inline int32_t SquaredDistance(const Pass& s, int32_t x, int32_t y) {
    const int32_t dx = WrapSub(x, s.cx), dy = WrapSub(y, s.cy);
    return WrapAdd(WrapMul(dx, dx), WrapMul(dy, dy));
}

// One row of the shared loop, for callers that visit rows out of order: the frame cut
// to row y (its input from the row's first byte on), fn(x, inputPixel, outputBytes).
template <typename PixelFn>
inline void ForRow(const vl::Frame& f, int32_t y, PixelFn&& fn) {
    vl::Frame row = f;
    row.height = 1;
    row.out = f.out + static_cast<int64_t>(y) * f.outRowbytes;
    // A readable input has positive rows; a row past its end reads zeros throughout.
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    if (f.inBytes > rowStart) {
        row.in = f.in + rowStart;
        row.inBytes = f.inBytes - rowStart;
    } else {
        row.inBytes = 0;
    }
    vl::ForEachPixel(row, [&](int32_t x, int32_t, vl::Pixel p, uint8_t* out) { fn(x, p, out); });
}

// Accumulator -> clamped channel value for one divisor, rebuilt when the divisor or the
// largest sum changes.
struct Quotients {
    uint8_t value[kMaxSum + 1];
    double divisor;
    int32_t top;  // the largest sum filled; -1 before the first fill
};

// Cos1024 / Sin1024 at whole steps, the same over 512 as (x, y) pairs (dividing a double
// by 512 first and multiplying by dist gives the same double as Cos1024 * dist / kTrigScale),
// and the rays' Cc and Sc of every ang: they depend on nothing of the frame.
struct Unit {
    double c, s;
};
struct TrigTables {
    double cos[kTrigCount], sin[kTrigCount];
    Unit unit[kTrigCount];
    int32_t rayCos[kAngles], raySin[kAngles];
    bool filled;

    double CosAt(int32_t t) const {
        const uint32_t k = static_cast<uint32_t>(t) - static_cast<uint32_t>(kTrigLo);
        return k < static_cast<uint32_t>(kTrigCount) ? cos[k] : vl::Cos1024(static_cast<float>(t));
    }
    double SinAt(int32_t t) const {
        const uint32_t k = static_cast<uint32_t>(t) - static_cast<uint32_t>(kTrigLo);
        return k < static_cast<uint32_t>(kTrigCount) ? sin[k] : vl::Sin1024(static_cast<float>(t));
    }
};

// ang from the angle in degrees, as the angle helper's step functor.
struct AngStepOfDegrees {
    int32_t operator()(double degrees) const { return ToInt(degrees * kAngSteps / 360.0); }
};

// "Max Shift" and "Cross Shift": the column offsets trunc(x + I), trunc(x - I), rebuilt
// when the Intensity or the column count changes.
struct AxisColumns {
    int32_t plus[kMaxColumns], minus[kMaxColumns];
    float intensity;
    int32_t cols;  // -1 before the first fill
};

// "Radial Blur", "Zoom Blur" and "Outburst Blur": per ang the largest dist the sum
// tables serve, rebuilt when the frame's shape changes.
struct PolarReach {
    int32_t dist[kAngles];
    int32_t cols, height, cx, cy, maxDist;  // cols -1 before the first fill
};

// Per-frame scratch of each mode family; one family renders at a time, so they share
// the memory.
// The instance is not over-aligned (a 32-bit heap gives 8 bytes): every vector load
// and store of it is unaligned.
struct PolarShiftScratch {
    // The row path: per column of a row pair, atan(|dy| / |dx|) and the distance, then
    // per column of the row the turned angles in radians, the radii and the clamped
    // sample indices of each tap.
    double atanRow[kMaxColumns + 1], rootRow[kMaxColumns + 1];
    double turn[2][kMaxColumns];
    float radius[2][kMaxColumns];
    int32_t tapIndex[4][kMaxColumns];
    // The direction path, per |dx| = a of one quadrant's row: the turned directions'
    // cosines and sines, (cos ap, sin ap, cos am, sin am) or (cos a, sin a); the
    // arctangents and the columns they divide by; the radii, each twice; the turned
    // angles; the clamped tap indices, pixel pair by pixel pair.
    double dirs[(kMaxColumns + 4) * 4];
    double atans[kMaxColumns + 4], across[kMaxColumns + 4];
    double radii[2][(kMaxColumns + 4) * 2];
    double turns[2][kMaxColumns + 4];
    int32_t taps[(kMaxColumns + 4) * 4];
};

struct LineBlurScratch {
    // The running column sums of the vertical blurs: forward and back per channel for
    // frames with a bounds test, packed for whole ones.
    int32_t windows[kMaxColumns][6];
    uint64_t packed[kMaxColumns];
};

// Dists per band of the polar blurs' sum tables: every dist of a 1920 x 1080 frame
// (0 to 1101) in one band. An entry keeps a sum's three colour lanes, 6 bytes; a row
// of entries has 2 bytes more, so that each entry loads and stores as 8.
constexpr int32_t kBandDists = 1102;
constexpr int32_t kSumBytes = 6;
constexpr int32_t kSumRowBytes = kBandDists * kSumBytes + 2;

struct PolarBlurScratch {
    // Per row pair |dy| = b: each |dx| = a's dist and its ang in the four quadrants of
    // the angle helper (upper left, upper right, lower right, lower left).
    int32_t distStep[kMaxColumns + 1];
    int32_t angStep[4][kMaxColumns + 1];
    // Per row pair, the first a not yet rendered (the bands run outward).
    int32_t bandStart[kMaxRows / 2 + 2];
    // One band's sums by ang and dist - d0; the circle sums of the current ang; the
    // last 2n + 1 rays of circle taps; one ray's taps and their clamped indices.
    uint8_t sums[kAngles][kSumRowBytes];
    uint64_t circleWindow[kBandDists];
    uint64_t rayTaps[2 * kMaxSteps + 1][kBandDists];
    uint64_t line[kBandDists + 4 * kMaxSteps];
    int32_t lineIndex[kBandDists + 4 * kMaxSteps];
    uint32_t rowResult[kMaxColumns];  // one row's results before the mix
};

}  // namespace smokel

struct EffectInstance {
    vl::Generator generator;
    smokel::Quotients quotients;
    smokel::TrigTables trig;
    smokel::AxisColumns axis;
    smokel::PolarReach reach;
    // Where ang changes along |dy| / |dx| in each quadrant, found on the first polar blur.
    vl::AtanSteps<smokel::AngStepOfDegrees> angSteps;
    bool avx2;  // the processor runs the AVX2 forms (read per frame)
    union Scratch {
        smokel::PolarShiftScratch polarShift;
        smokel::LineBlurScratch lineBlur;
        smokel::PolarBlurScratch polarBlur;
    } scratch;
};

namespace smokel {

// "Radial Shift", "Zoom Shift" and "LSD Shift".
void RenderPolarShift(EffectInstance& inst, const vl::Frame& f, const Pass& s);
// "Max Shift" and "Cross Shift".
void RenderAxisShift(EffectInstance& inst, const vl::Frame& f, const Pass& s);
// "Horizontal Blur", "Vertical Blur" and "Square Blur".
void RenderLineBlur(EffectInstance& inst, const vl::Frame& f, const Pass& s);
// "Radial Blur", "Zoom Blur" and "Outburst Blur".
void RenderPolarBlur(EffectInstance& inst, const vl::Frame& f, const Pass& s);

// The quotient table for the divisor, up to the largest sum `taps` steps can reach.
const uint8_t* QuotientsFor(Quotients& q, double divisor, int32_t taps);

}  // namespace smokel
