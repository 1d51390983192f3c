// "Smokel": five shifts and six blurs about the frame middle and along rows and
// columns, all driven by one Intensity and mixed back with the source by its alpha.
// Every displaced read goes through one clamped linear index over the input.
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The polar shifts' rows also have an AVX2 form (four pixels at a time), chosen per frame.
#include "avx2.h"

#include <new>

#include "effect.h"
#include "atan_steps.h"
#include "frame.h"
#include "mix_simd.h"
#include "params.h"

namespace {

using vl::ToInt;
using vl::WrapAdd;
using vl::WrapMul;
using vl::WrapSub;

const vl::ParamSpec kParams[] = {
    vl::Popup("Effect",
              "Radial Shift|Zoom Shift|Max Shift|Cross Shift|LSD Shift|Horizontal Blur|Vertical Blur|"
              "Square Blur|Radial Blur|Zoom Blur|Outburst Blur"),
    vl::FloatSlider("Intensity", 0, 32, 4, 0),
};

enum Mode {
    kRadialShift,
    kZoomShift,
    kMaxShift,
    kCrossShift,
    kLsdShift,
    kHorizontalBlur,
    kVerticalBlur,
    kSquareBlur,
    kRadialBlur,
    kZoomBlur,
    kOutburstBlur,
};

// The blurs take at most as many steps per direction as the largest valid Intensity
// (32), so an out-of-range value from a damaged project cannot stall the host.
constexpr int32_t kMaxSteps = 32;
// Largest accumulator: the pixel plus four taps per step, 255 each.
constexpr int32_t kMaxSum = 255 * (1 + 4 * kMaxSteps);
// Running column sums of the vertical blurs; wider rows take the direct path.
constexpr int32_t kMaxColumns = 8192;
// Cos1024 / Sin1024 at whole steps: the pixel's step (0 to 1024) plus the circle taps.
constexpr int32_t kTrigLo = -kMaxSteps;
constexpr int32_t kTrigCount = 1024 + 2 * kMaxSteps + 1;
// Per-column, per-row and per-|dx| tables of the table paths: frames with more columns
// or rows (or a middle further out) take the direct paths.
constexpr int32_t kMaxTable = 8192;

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

// Lanes of a packed sum.
inline int32_t LaneR(uint64_t v) { return static_cast<int32_t>((v >> 32) & 0xFFFF); }
inline int32_t LaneG(uint64_t v) { return static_cast<int32_t>((v >> 16) & 0xFFFF); }
inline int32_t LaneB(uint64_t v) { return static_cast<int32_t>(v >> 48); }

struct Setup {
    Sampler in;
    float intensity;    // I
    int32_t cx, cy;     // the frame middle
    float cxf, cyf;     // the same as the floats the helpers and circle taps take
    int32_t steps;      // line blurs: the k with 0 <= k < I
    int32_t taps;       // polar blurs: n = trunc(I), never below 0
    uint8_t maxShift[256];  // "Max Shift": largest value M -> trunc(M - I), clamped
};

// Accumulator -> clamped channel value, for the divisor of the current frame.
uint8_t g_quotient[kMaxSum + 1];
double g_cos[kTrigCount], g_sin[kTrigCount];

inline double CosAt(int32_t t) {
    const uint32_t k = static_cast<uint32_t>(t) - static_cast<uint32_t>(kTrigLo);
    return k < static_cast<uint32_t>(kTrigCount) ? g_cos[k] : vl::Cos1024(static_cast<float>(t));
}
inline double SinAt(int32_t t) {
    const uint32_t k = static_cast<uint32_t>(t) - static_cast<uint32_t>(kTrigLo);
    return k < static_cast<uint32_t>(kTrigCount) ? g_sin[k] : vl::Sin1024(static_cast<float>(t));
}

// Inlined into every pixel loop: a call per pixel costs as much as the mix itself.
[[gnu::always_inline]] inline void Store(uint8_t* out, const vl::Pixel& p, int32_t r, int32_t g, int32_t b) {
    vl::StorePixel(out, p.a, vl::AlphaMix(r, p.a, p.r), vl::AlphaMix(g, p.a, p.g), vl::AlphaMix(b, p.a, p.b));
}

[[gnu::always_inline]] inline void StoreSum(uint8_t* out, const vl::Pixel& p, const int32_t s[3]) {
    Store(out, p, g_quotient[s[0]], g_quotient[s[1]], g_quotient[s[2]]);
}

// Pixel's angle in degrees about the middle, as the helper returns it.
inline double Angle(const Setup& s, int32_t x, int32_t y) {
    return vl::PointAngle(static_cast<float>(x), static_cast<float>(y), s.cxf, s.cyf);
}

inline int32_t SquaredDistance(const Setup& s, int32_t x, int32_t y) {
    const int32_t dx = WrapSub(x, s.cx), dy = WrapSub(y, s.cy);
    return WrapAdd(WrapMul(dx, dx), WrapMul(dy, dy));
}

// One direction of the polar shifts: the angle's cosine and sine, in double.
struct Direction {
    double cos, sin;
};
inline Direction Turn(float degrees) {
    const double a = static_cast<double>(degrees) * vl::kPi314 / 180.0;
    return Direction{std::cos(a), std::sin(a)};
}
inline int32_t PolarIndex(const Setup& s, const Direction& d, float r) {
    return s.in.Index(WrapAdd(ToInt(d.cos * r), s.cx), WrapAdd(ToInt(d.sin * r), s.cy));
}

// Modes 0, 1, 3 and 4: the pixel averaged with N samples, whose clamped indices the
// mode computes once per pixel for all three channels.
template <int N>
inline void StoreAverage(uint8_t* out, const vl::Pixel& p, const Sampler& in, const int32_t (&idx)[N]) {
    int32_t sum[3] = {p.r, p.g, p.b};
    for (int t = 0; t < N; ++t) {
        const Rgb v = in.Load(idx[t]);
        for (int c = 0; c < 3; ++c) sum[c] += v.v[c];
    }
    Store(out, p, sum[0] / (N + 1), sum[1] / (N + 1), sum[2] / (N + 1));
}

template <int M>
void RenderShift(const vl::Frame& frame, const Setup& s) {
    const double I = s.intensity;
    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        if constexpr (M == kRadialShift || M == kZoomShift || M == kLsdShift) {
            const double theta = Angle(s, x, y);
            const double d = std::sqrt(static_cast<double>(SquaredDistance(s, x, y)));
            if constexpr (M == kRadialShift) {
                const Direction ap = Turn(static_cast<float>(theta + I)), am = Turn(static_cast<float>(theta - I));
                const float r = static_cast<float>(d);
                const int32_t idx[2] = {PolarIndex(s, ap, r), PolarIndex(s, am, r)};
                StoreAverage(out, p, s.in, idx);
            } else if constexpr (M == kZoomShift) {
                const Direction a = Turn(static_cast<float>(theta));
                const float rp = static_cast<float>(d + I), rm = static_cast<float>(d - I);
                const int32_t idx[2] = {PolarIndex(s, a, rp), PolarIndex(s, a, rm)};
                StoreAverage(out, p, s.in, idx);
            } else {
                const Direction ap = Turn(static_cast<float>(theta + I)), am = Turn(static_cast<float>(theta - I));
                const float rp = static_cast<float>(d + I), rm = static_cast<float>(d - I);
                const int32_t idx[4] = {PolarIndex(s, ap, rp), PolarIndex(s, am, rm), PolarIndex(s, ap, rm),
                                        PolarIndex(s, am, rp)};
                StoreAverage(out, p, s.in, idx);
            }
        } else {
            const int32_t xp = ToInt(x + I), xm = ToInt(x - I);
            const int32_t yp = ToInt(y + I), ym = ToInt(y - I);
            if constexpr (M == kMaxShift) {
                const int32_t idx[4] = {s.in.Index(xp, y), s.in.Index(x, yp), s.in.Index(x, ym), s.in.Index(xm, y)};
                int32_t m[3] = {p.r, p.g, p.b};
                for (int t = 0; t < 4; ++t) {
                    const Rgb v = s.in.Load(idx[t]);
                    for (int c = 0; c < 3; ++c) m[c] = std::max(m[c], v.v[c]);
                }
                Store(out, p, s.maxShift[m[0]], s.maxShift[m[1]], s.maxShift[m[2]]);
            } else {
                const int32_t idx[4] = {s.in.Index(xp, yp), s.in.Index(xm, ym), s.in.Index(xp, ym),
                                        s.in.Index(xm, yp)};
                StoreAverage(out, p, s.in, idx);
            }
        }
    });
}

inline void AddTo(int32_t s[3], const Rgb& v) {
    for (int c = 0; c < 3; ++c) s[c] += v.v[c];
}
inline void SlideBy(int32_t s[3], const Rgb& in, const Rgb& out) {
    for (int c = 0; c < 3; ++c) s[c] += in.v[c] - out.v[c];
}

// The line blurs as windows over the linear index: for each pixel i0 = x + y * inW,
// "forward" is the sum of the samples at i0 + k * step and "back" at i0 - k * step for
// 0 <= k < steps (step 1 along the row, inW down the column). Both slide by one
// entry per pixel, so a pixel costs the same whatever the Intensity.
struct Window {
    int32_t forward[3], back[3];

    void Start(const Sampler& in, int32_t i0, int32_t step, int32_t steps) {
        for (int c = 0; c < 3; ++c) forward[c] = back[c] = 0;
        int32_t k = 0;
        for (int32_t n = 0; n < steps; ++n, k = WrapAdd(k, step)) {
            AddTo(forward, in.AtLinear(WrapAdd(i0, k)));
            AddTo(back, in.AtLinear(WrapSub(i0, k)));
        }
    }
    // From the pixel at i0 to the one at i0 + step; reach = steps * step.
    void Advance(const Sampler& in, int32_t i0, int32_t step, int32_t reach) {
        const int32_t next = WrapAdd(i0, step);
        SlideBy(forward, in.AtLinear(WrapAdd(i0, reach)), in.AtLinear(i0));
        SlideBy(back, in.AtLinear(next), in.AtLinear(WrapSub(next, reach)));
    }
    void AddInto(int32_t s[3]) const {
        for (int c = 0; c < 3; ++c) s[c] += forward[c] + back[c];
    }
};

Window g_columns[kMaxColumns];

template <int M>
void RenderLineBlur(const vl::Frame& frame, const Setup& s) {
    constexpr bool kRows = M == kHorizontalBlur || M == kSquareBlur;
    constexpr bool kColumns = M == kVerticalBlur || M == kSquareBlur;
    const Sampler& in = s.in;
    const int32_t steps = s.steps;
    const int32_t rowReach = steps, columnReach = WrapMul(steps, in.w);
    Window row{};
    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        const int32_t i0 = WrapAdd(x, WrapMul(y, in.w));
        int32_t sum[3] = {p.r, p.g, p.b};
        if constexpr (kColumns) {
            Window& column = g_columns[x];
            if (y == 0) column.Start(in, i0, in.w, steps);
            column.AddInto(sum);
            column.Advance(in, i0, in.w, columnReach);
        }
        if constexpr (kRows) {
            if (x == 0) row.Start(in, i0, 1, steps);
            row.AddInto(sum);
            row.Advance(in, i0, 1, rowReach);
        }
        StoreSum(out, p, sum);
    });
}

// Rows too long for the column table: the sums taken tap by tap.
template <int M>
void RenderLineBlurDirect(const vl::Frame& frame, const Setup& s) {
    constexpr bool kRows = M == kHorizontalBlur || M == kSquareBlur;
    constexpr bool kColumns = M == kVerticalBlur || M == kSquareBlur;
    const Sampler& in = s.in;
    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        int32_t sum[3] = {p.r, p.g, p.b};
        for (int32_t k = 0; k < s.steps; ++k) {
            if constexpr (kColumns) {
                AddTo(sum, in.At(x, WrapAdd(y, k)));
                AddTo(sum, in.At(x, WrapSub(y, k)));
            }
            if constexpr (kRows) {
                AddTo(sum, in.At(WrapAdd(x, k), y));
                AddTo(sum, in.At(WrapSub(x, k), y));
            }
        }
        StoreSum(out, p, sum);
    });
}

// The taps depend on the pixel only through (dist, ang), which neighbouring pixels
// often share (along a circle, one step of ang covers dist / 163 pixels): their sum is
// kept and reused while the pair stays the same.
template <int M>
void RenderPolarBlur(const vl::Frame& frame, const Setup& s) {
    constexpr bool kRay = M == kZoomBlur || M == kOutburstBlur;
    constexpr bool kCircle = M == kRadialBlur || M == kOutburstBlur;
    const Sampler& in = s.in;
    const int32_t n = s.taps;
    const double cxd = s.cxf, cyd = s.cyf;
    int32_t lastDist = -1, lastAng = 0;
    int32_t taps[3] = {0, 0, 0};
    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        const int32_t dist = ToInt(std::sqrt(static_cast<double>(SquaredDistance(s, x, y))));
        const int32_t ang = ToInt(Angle(s, x, y) * 1024.0 / 360.0);
        if (dist != lastDist || ang != lastAng) {
            lastDist = dist;
            lastAng = ang;
            taps[0] = taps[1] = taps[2] = 0;
            const double distf = static_cast<float>(dist);
            const int32_t cc = ToInt(CosAt(ang)), sc = ToInt(SinAt(ang));
            for (int32_t j = -n; j < n; ++j) {
                if constexpr (kRay) {
                    const int32_t r = WrapAdd(dist, j);
                    AddTo(taps, in.At(WrapAdd(s.cx, WrapMul(r, cc) / 512), WrapAdd(s.cy, WrapMul(r, sc) / 512)));
                }
                if constexpr (kCircle) {
                    // Cos1024 * dist / 512 + cx, truncated after the middle is added.
                    const int32_t t = WrapAdd(ang, j);
                    AddTo(taps, in.At(ToInt(CosAt(t) * distf / 512.0 + cxd), ToInt(SinAt(t) * distf / 512.0 + cyd)));
                }
            }
        }
        int32_t sum[3] = {p.r + taps[0], p.g + taps[1], p.b + taps[2]};
        StoreSum(out, p, sum);
    });
}

// ---------------------------------------------------------------------------------
// Table paths: the same arithmetic, with what several pixels share computed once.

// One row of the shared loop (vl::ForEachPixel), for callers that visit rows out of
// order: fn(x, inputPixel, outputBytes).
template <typename PixelFn>
inline void ForRow(const vl::Frame& f, int32_t y, PixelFn&& fn) {
    uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    if (rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes) {
        const uint8_t* inRow = f.in + rowStart;
        for (int32_t x = 0; x < f.cols; ++x) {
            const uint8_t* p = inRow + 4 * x;
            fn(x, vl::Pixel{p[0], p[1], p[2], p[3]}, outRow + 4 * x);
        }
    } else {
        for (int32_t x = 0; x < f.cols; ++x) fn(x, vl::ReadInput(f, x, y), outRow + 4 * x);
    }
}

template <bool kWhole>
inline Rgb LoadAt(const Sampler& in, int32_t clamped) {
    if constexpr (kWhole)
        return in.LoadWhole(clamped);
    else
        return in.Load(clamped);
}

// About the integer middle the pixel's angle takes atan(|dy| / |dx|) in all four
// quadrants, and its distance depends on |dx| and |dy| alone: rows cy - b and cy + b
// share one table over a = |dx|, filled once for the pair.
double g_atanRow[kMaxTable + 1];
double g_rootRow[kMaxTable + 1];  // sqrt(a^2 + b^2), in double

bool PolarTablesFit(const vl::Frame& f, const Setup& s) {
    return f.cols <= kMaxTable && f.height <= kMaxTable && s.cx >= 0 && s.cx <= kMaxTable;
}

// Calls row(y) for every row, in pairs about the middle, with the tables filled.
template <typename RowFn>
void ForEachRowPair(const vl::Frame& f, const Setup& s, RowFn&& row) {
    if (f.cols <= 0 || f.height <= 0) return;
    const int32_t cx = s.cx, cy = s.cy;
    const int32_t aLo = cx <= f.cols - 1 ? 0 : cx - (f.cols - 1);
    const int32_t aHi = cx <= f.cols - 1 ? std::max(cx, f.cols - 1 - cx) : cx;
    const int32_t bHi = std::max(cy, f.height - 1 - cy);
    for (int32_t b = 0; b <= bHi; ++b) {
        const double bd = b;
        for (int32_t a = aLo; a <= aHi; ++a) {
            g_atanRow[a] = std::atan(bd / static_cast<double>(a));
            g_rootRow[a] = std::sqrt(static_cast<double>(a * a + b * b));
        }
        if (cy + b < f.height) row(cy + b);
        if (b > 0 && cy - b >= 0) row(cy - b);
    }
}

// The pixel's angle in degrees from A = atan(|dy| / |dx|), quadrant by quadrant as the
// angle helper forms it (its offsets 3.14 and 6.28, t rounded to a float).
inline double AngleFrom(int32_t dx, int32_t dy, double A) {
    double t;
    if (dy < 0)
        t = dx < 0 ? A + vl::kPi314 : vl::kTwoPi628 - A;
    else
        t = dx > 0 ? A : vl::kPi314 - A;
    return static_cast<double>(static_cast<float>(t)) * 180.0 / vl::kPi314;
}

// The polar shifts' turned angles in radians and their radii, per column of the row.
double g_turn[2][kMaxTable];
float g_radius[2][kMaxTable];
inline double Radians(float degrees) { return static_cast<double>(degrees) * vl::kPi314 / 180.0; }

// Clamped sample indices of the row being rendered, one array per tap.
int32_t g_tapIndex[4][kMaxTable];

// Average of the pixel and the N taps of g_tapIndex, for one row.
template <int N, bool kWhole>
void EmitAverageRow(const vl::Frame& f, const Sampler& in, int32_t y) {
    ForRow(f, y, [&](int32_t x, vl::Pixel p, uint8_t* out) {
        if constexpr (kWhole) {
            uint64_t taps = 0;
            for (int t = 0; t < N; ++t) taps += in.Packed(g_tapIndex[t][x]);
            Store(out, p, (p.r + LaneR(taps)) / (N + 1), (p.g + LaneG(taps)) / (N + 1),
                  (p.b + LaneB(taps)) / (N + 1));
        } else {
            int32_t sum[3] = {p.r, p.g, p.b};
            for (int t = 0; t < N; ++t) {
                const Rgb v = in.Load(g_tapIndex[t][x]);
                for (int c = 0; c < 3; ++c) sum[c] += v.v[c];
            }
            Store(out, p, sum[0] / (N + 1), sum[1] / (N + 1), sum[2] / (N + 1));
        }
    });
}

// Modes 0, 1 and 4: per row, first every pixel's tap indices (the library calls run
// back to back), then the gathers.
template <int M, bool kWhole>
void RenderPolarShiftRows(const vl::Frame& f, const Setup& s) {
    constexpr int N = M == kLsdShift ? 4 : 2;
    const double I = s.intensity;
    // The taps' lines are fetched while the row's angles are computed, so that the
    // gathers after it find them in the cache.
    auto Tap = [&](int t, int32_t x, int32_t index) {
        g_tapIndex[t][x] = index;
        if constexpr (kWhole) __builtin_prefetch(s.in.in + static_cast<int64_t>(index) * 4);
    };
    // Per row, first the turned angles in radians and the radii (divisions that
    // pipeline across pixels), then the library calls back to back.
    ForEachRowPair(f, s, [&](int32_t y) {
        const int32_t dy = y - s.cy;
        for (int32_t x = 0; x < f.cols; ++x) {
            const int32_t dx = x - s.cx;
            const int32_t a = dx < 0 ? -dx : dx;
            const double theta = AngleFrom(dx, dy, g_atanRow[a]);
            const double d = g_rootRow[a];
            if constexpr (M == kZoomShift) {
                g_turn[0][x] = Radians(static_cast<float>(theta));
                g_radius[0][x] = static_cast<float>(d + I);
                g_radius[1][x] = static_cast<float>(d - I);
            } else {
                g_turn[0][x] = Radians(static_cast<float>(theta + I));
                g_turn[1][x] = Radians(static_cast<float>(theta - I));
                if constexpr (M == kRadialShift) {
                    g_radius[0][x] = static_cast<float>(d);
                } else {
                    g_radius[0][x] = static_cast<float>(d + I);
                    g_radius[1][x] = static_cast<float>(d - I);
                }
            }
        }
        for (int32_t x = 0; x < f.cols; ++x) {
            if constexpr (M == kZoomShift) {
                const Direction dir{std::cos(g_turn[0][x]), std::sin(g_turn[0][x])};
                Tap(0, x, PolarIndex(s, dir, g_radius[0][x]));
                Tap(1, x, PolarIndex(s, dir, g_radius[1][x]));
            } else {
                const Direction ap{std::cos(g_turn[0][x]), std::sin(g_turn[0][x])};
                const Direction am{std::cos(g_turn[1][x]), std::sin(g_turn[1][x])};
                if constexpr (M == kRadialShift) {
                    const float r = g_radius[0][x];
                    Tap(0, x, PolarIndex(s, ap, r));
                    Tap(1, x, PolarIndex(s, am, r));
                } else {
                    const float rp = g_radius[0][x], rm = g_radius[1][x];
                    Tap(0, x, PolarIndex(s, ap, rp));
                    Tap(1, x, PolarIndex(s, am, rm));
                    Tap(2, x, PolarIndex(s, ap, rm));
                    Tap(3, x, PolarIndex(s, am, rp));
                }
            }
        }
        EmitAverageRow<N, kWhole>(f, s.in, y);
    });
}

#if defined(__SSE2__)
// ---------------------------------------------------------------------------------
// Modes 0, 1 and 4 by direction. The library calls depend on the pixel only through
// its angle, and the angle only through the quotient |dy| / |dx| of its offsets from
// the integer middle (and the quadrant): offsets (k a, k b) give the same quotient as
// (a, b). Rows are visited in pairs outward from the middle, so a pixel whose offsets
// share a divisor g finds the cosines and sines of (a / g, b / g) already computed in
// row pair b / g; only directions seen for the first time (about 61% of the pixels)
// call the library.
//
// Quadrants as the angle helper splits them: 0 below the middle to the right
// (t = A), 1 below to the left and the column of the middle (3.14 - A), 2 above to
// the left (A + 3.14), 3 above to the right and the column of the middle (6.28 - A),
// with A = atan(|dy| / |dx|); the middle row counts as below.

// Directions kept per quadrant, (aT + 1) per row pair up to bT: all those a 1920 x
// 1080 frame reuses; larger frames keep fewer rows and compute the rest afresh. Past
// them one row of slots, by a, for the current row's directions that are not kept.
constexpr int32_t kDirKept = 1 << 17;
constexpr int32_t kDirRow = kMaxTable + 1;
// Per slot the turned directions' cosine and sine: (cos ap, sin ap, cos am, sin am)
// for modes 0 and 4, (cos a, sin a) for mode 1.
alignas(64) double g_dirs[4][(kDirKept + kDirRow) * 4];
int32_t g_dirSlot[kDirRow];           // per a of the row pair: the slot of its direction
int32_t g_freshA[kDirRow];            // the row pair's directions computed afresh, by a
double g_freshAtan[kDirRow + 4];      // A for each of them
// Per a of the row pair the radii r (mode 0) or rp and rm (modes 1, 4), as floats,
// each twice: one multiply scales a cosine and a sine.
alignas(32) double g_shiftRadius[2][(kDirRow + 3) * 2];
// The clamped tap indices of one quadrant's row, pixel pair by pixel pair.
alignas(16) int32_t g_shiftTaps[(kDirRow + 1) * 4];

template <int M>
constexpr int DirStride() { return M == kZoomShift ? 2 : 4; }

// The per-frame values of the tap indices, four lanes each.
struct TapFrame {
    __m128i middle;     // cx + cy * inW
    __m128i rowPixels;  // (1, inW) as 16-bit pairs
    __m128i endLess1;   // inW * H - 1
    __m128i last;       // (H - 1) * inW
};

// Clamped linear indices of four taps from their (x, y) offsets (px - cx, py - cy) in
// two vectors of two pairs each. On the direction path every offset and inW lie
// within 16 bits, so x + y * inW is one multiply-add and cannot overflow.
[[gnu::always_inline]] inline __m128i TapIndices(const TapFrame& c, __m128i xy01, __m128i xy23) {
    __m128i i = _mm_add_epi32(_mm_madd_epi16(_mm_packs_epi32(xy01, xy23), c.rowPixels), c.middle);
    i = _mm_and_si128(i, _mm_cmpgt_epi32(i, _mm_setzero_si128()));
    const __m128i past = _mm_cmpgt_epi32(i, c.endLess1);
    return _mm_or_si128(_mm_andnot_si128(past, i), _mm_and_si128(past, c.last));
}

// A tap's offsets: cosine and sine times the radius (given twice), each truncated.
[[gnu::always_inline]] inline __m128i TapOffsets(const double* cs, const double* radius) {
    return _mm_cvttpd_epi32(_mm_mul_pd(_mm_loadu_pd(cs), _mm_load_pd(radius)));
}

// The N tap indices of two pixels p and q (directions and radius pairs), p's first.
template <int M>
[[gnu::always_inline]] inline void PairTaps(const TapFrame& c, const double* dp, const double* dq, int32_t ap,
                                            int32_t aq, int32_t* idx) {
    const double* r0 = g_shiftRadius[0];
    const double* r1 = g_shiftRadius[1];
    if constexpr (M == kRadialShift) {
        const __m128i p = _mm_unpacklo_epi64(TapOffsets(dp, r0 + 2 * ap), TapOffsets(dp + 2, r0 + 2 * ap));
        const __m128i q = _mm_unpacklo_epi64(TapOffsets(dq, r0 + 2 * aq), TapOffsets(dq + 2, r0 + 2 * aq));
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), TapIndices(c, p, q));
    } else if constexpr (M == kZoomShift) {
        const __m128i p = _mm_unpacklo_epi64(TapOffsets(dp, r0 + 2 * ap), TapOffsets(dp, r1 + 2 * ap));
        const __m128i q = _mm_unpacklo_epi64(TapOffsets(dq, r0 + 2 * aq), TapOffsets(dq, r1 + 2 * aq));
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), TapIndices(c, p, q));
    } else {
        // (ap, rp), (am, rm), (ap, rm), (am, rp)
        const double *rpp = r0 + 2 * ap, *rmp = r1 + 2 * ap, *rpq = r0 + 2 * aq, *rmq = r1 + 2 * aq;
        const __m128i p01 = _mm_unpacklo_epi64(TapOffsets(dp, rpp), TapOffsets(dp + 2, rmp));
        const __m128i p23 = _mm_unpacklo_epi64(TapOffsets(dp, rmp), TapOffsets(dp + 2, rpp));
        const __m128i q01 = _mm_unpacklo_epi64(TapOffsets(dq, rpq), TapOffsets(dq + 2, rmq));
        const __m128i q23 = _mm_unpacklo_epi64(TapOffsets(dq, rmq), TapOffsets(dq + 2, rpq));
        _mm_store_si128(reinterpret_cast<__m128i*>(idx), TapIndices(c, p01, p23));
        _mm_store_si128(reinterpret_cast<__m128i*>(idx + 4), TapIndices(c, q01, q23));
    }
}

// Two pixels (lanes 0 and 1 of self) averaged with their N taps each (N indices per
// pixel in idx, the first pixel's first) and mixed back by their alphas; the result
// in the low 8 bytes.
template <int N>
[[gnu::always_inline]] inline __m128i PairMix(const uint8_t* in, __m128i self, const int32_t* idx) {
    const __m128i zero = _mm_setzero_si128();
    auto Load = [&](int32_t clamped) {
        uint32_t v;
        std::memcpy(&v, in + static_cast<int64_t>(clamped) * 4, 4);
        return _mm_cvtsi32_si128(static_cast<int>(v));
    };
    auto Both = [&](int t) { return _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load(idx[t]), Load(idx[N + t])), zero); };
    const __m128i px = _mm_unpacklo_epi8(self, zero);
    __m128i value;
    if constexpr (N == 2) {
        const __m128i sum = _mm_add_epi16(px, _mm_add_epi16(Both(0), Both(1)));
        value = _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(0xAAAB))), 1);  // div 3
    } else {
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(px, _mm_add_epi16(Both(0), Both(1))),
                                          _mm_add_epi16(Both(2), Both(3)));
        value = _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(0xCCCD))), 2);  // div 5
    }
    const __m128i alphaLanes = _mm_setr_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    // Opaque pixels take the values as they are (value * 255 / 255 + 0), alpha 255.
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(self, _mm_set1_epi8(-1))) & 0x11) == 0x11)
        return _mm_packus_epi16(_mm_or_si128(value, alphaLanes), zero);
    // value * A / 255 + (255 - A) * C0 / 255, each quotient truncated (x / 255 as
    // x * 0x8081 >> 23, exact for x < 65536); the alpha lanes become A: 255 * A / 255.
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0), 0);
    value = _mm_or_si128(_mm_andnot_si128(alphaLanes, value), alphaLanes);
    const __m128i colour = _mm_andnot_si128(alphaLanes, px);
    const __m128i by255 = _mm_set1_epi16(static_cast<short>(0x8081));
    const __m128i mixed = _mm_add_epi16(
        _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(value, alpha), by255), 7),
        _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(255), alpha), colour), by255), 7));
    return _mm_packus_epi16(mixed, zero);
}

// Divisors g >= 2 of b in increasing order (b >= 1).
inline int32_t Divisors(int32_t b, int32_t* out) {
    int32_t n = 0, hi = 0;
    int32_t high[128];
    for (int32_t g = 1; g * g <= b; ++g)
        if (b % g == 0) {
            if (g > 1) out[n++] = g;
            if (g * g != b) high[hi++] = b / g;
        }
    while (hi > 0) out[n++] = high[--hi];
    return n;
}

// Whether the direction path can render the frame: Whole() frames inside the tables
// with the middle on a visited column, an Intensity that keeps every turned angle and
// radius finite, and tap offsets and rows short enough for 16-bit lanes.
bool DirectionPathFits(const vl::Frame& f, const Setup& s) {
    const float I = s.intensity;
    if (!(f.cols >= 1 && f.height >= 1 && PolarTablesFit(f, s) && s.cx <= f.cols - 1 && s.in.Whole() &&
          I >= -4096.0f && I <= 4096.0f && s.in.w <= 32767))
        return false;
    const int64_t a = std::max<int64_t>(s.cx, f.cols - 1 - s.cx), b = std::max<int64_t>(s.cy, f.height - 1 - s.cy);
    return a * a + b * b <= 24000LL * 24000LL;  // radii below 24000 + 4096 < 32768
}

// One quadrant's row, x = x0 + Step * (a - aLo) for aLo <= a <= aHi: first the taps
// of every pixel pair (their lines and the directions a little ahead fetched while
// the rest are computed), then the gathers and the mix, two pixels at a time.
template <int M, int Step>
void ShiftQuadrantRow(const vl::Frame& f, const TapFrame& c, const double* dirs, int32_t y, int32_t x0,
                      int32_t aLo, int32_t aHi) {
    constexpr int S = DirStride<M>();
    constexpr int N = M == kLsdShift ? 4 : 2;
    const uint8_t* const in = f.in;
    const int32_t count = aHi - aLo + 1, pairs = count / 2;
    auto Dir = [&](int32_t a) { return dirs + static_cast<int64_t>(g_dirSlot[a]) * S; };
    // Pair j holds a = aLo + 2j and aLo + 2j + 1, in memory order: to the left the
    // second one comes first.
    for (int32_t j = 0; j < pairs; ++j) {
        const int32_t a = aLo + 2 * j;
        const int32_t p = Step > 0 ? a : a + 1, q = Step > 0 ? a + 1 : a;
        int32_t* idx = g_shiftTaps + 2 * N * j;
        PairTaps<M>(c, Dir(p), Dir(q), p, q, idx);
        // The second pixel's taps lie a column beside the first one's, nearly always in
        // the same lines.
        for (int t = 0; t < N; ++t) __builtin_prefetch(in + static_cast<int64_t>(idx[t]) * 4);
        __builtin_prefetch(Dir(std::min(a + 24, aHi)));
    }
    if (count & 1) PairTaps<M>(c, Dir(aHi), Dir(aHi), aHi, aHi, g_shiftTaps + 2 * N * pairs);
    uint8_t* const outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    const bool inside = rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes;
    auto Self = [&](int32_t x) {
        if (inside) {
            uint32_t v;
            std::memcpy(&v, in + rowStart + 4 * static_cast<int64_t>(x), 4);
            return _mm_cvtsi32_si128(static_cast<int>(v));
        }
        const vl::Pixel px = vl::ReadInput(f, x, y);
        return _mm_cvtsi32_si128(px.a | px.r << 8 | px.g << 16 | px.b << 24);
    };
    for (int32_t j = 0; j < pairs; ++j) {
        const int32_t x = Step > 0 ? x0 + 2 * j : x0 - 2 * j - 1;  // the first pixel in memory
        __m128i self;
        if (inside)
            self = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + rowStart + 4 * static_cast<int64_t>(x)));
        else
            self = _mm_unpacklo_epi32(Self(x), Self(x + 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(outRow + 4 * static_cast<int64_t>(x)),
                         PairMix<N>(in, self, g_shiftTaps + 2 * N * j));
    }
    if (count & 1) {
        const int32_t x = x0 + Step * (count - 1);
        const __m128i one = Self(x);
        const int32_t v = _mm_cvtsi128_si32(PairMix<N>(in, _mm_unpacklo_epi32(one, one), g_shiftTaps + 2 * N * pairs));
        std::memcpy(outRow + 4 * static_cast<int64_t>(x), &v, 4);
    }
}

// A row pair's fresh directions from a to aMax, after `fresh` listed already: slots
// still unset take their own (ownBase + a while a <= aT, ownBase < 0 meaning none, else
// past the kept rows) and their a are listed in g_freshA. Returns the count listed.
// Without a branch: whether a direction is fresh follows the divisors of a and b.
inline int32_t FreshDirections(int32_t a, int32_t aMax, int32_t ownBase, int32_t aT, int32_t fresh) {
    for (; a <= aMax; ++a) {
        const int32_t slot = g_dirSlot[a];
        const int32_t own = ownBase >= 0 && a <= aT ? ownBase + a : kDirKept + a;
        g_freshA[fresh] = a;
        g_dirSlot[a] = slot < 0 ? own : slot;
        fresh += slot < 0;
    }
    return fresh;
}

#if defined(VL_HAS_AVX2)
bool g_avx2 = false;  // the processor runs AVX2 (set per frame)

// The radii of a row pair (as in RenderPolarShiftByDirection) four a at a time with
// AVX2; up to three a past aMax are formed and not used.
template <int M>
VL_AVX2 void ShiftRadiiQuads(int32_t b, int32_t aMax, double I) {
    const __m128i bb = _mm_set1_epi32(b * b), step = _mm_set1_epi32(4);
    const __m256d vI = _mm256_set1_pd(I);
    auto Twice = [](double* out, __m256d v) VL_AVX2 {
        const __m256d f = _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
        _mm256_store_pd(out, _mm256_permute4x64_pd(f, _MM_SHUFFLE(1, 1, 0, 0)));
        _mm256_store_pd(out + 4, _mm256_permute4x64_pd(f, _MM_SHUFFLE(3, 3, 2, 2)));
    };
    __m128i av = _mm_setr_epi32(0, 1, 2, 3);
    for (int32_t a = 0; a <= aMax; a += 4, av = _mm_add_epi32(av, step)) {
        // a * a < 2^27 here.
        const __m256d d = _mm256_sqrt_pd(_mm256_cvtepi32_pd(_mm_add_epi32(_mm_mullo_epi32(av, av), bb)));
        if constexpr (M == kRadialShift) {
            Twice(g_shiftRadius[0] + 2 * a, d);
        } else {
            Twice(g_shiftRadius[0] + 2 * a, _mm256_add_pd(d, vI));
            Twice(g_shiftRadius[1] + 2 * a, _mm256_sub_pd(d, vI));
        }
    }
}

// FreshDirections from aFirst on, eight a at a time with AVX2.
VL_AVX2 int32_t FreshDirectionsEights(int32_t aFirst, int32_t aMax, int32_t ownBase, int32_t aT) {
    int32_t fresh = 0, a = aFirst;
    __m256i av = _mm256_add_epi32(_mm256_set1_epi32(aFirst), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i keptEnd = _mm256_set1_epi32(ownBase < 0 ? -1 : aT + 1), base = _mm256_set1_epi32(ownBase);
    const __m256i past = _mm256_set1_epi32(kDirKept), eight = _mm256_set1_epi32(8);
    for (; a + 7 <= aMax; a += 8, av = _mm256_add_epi32(av, eight)) {
        __m256i* slots = reinterpret_cast<__m256i*>(g_dirSlot + a);
        const __m256i slot = _mm256_loadu_si256(slots);
        const __m256i own = _mm256_blendv_epi8(_mm256_add_epi32(av, past), _mm256_add_epi32(av, base),
                                               _mm256_cmpgt_epi32(keptEnd, av));
        const __m256i isFresh = _mm256_cmpgt_epi32(_mm256_setzero_si256(), slot);
        _mm256_storeu_si256(slots, _mm256_blendv_epi8(slot, own, isFresh));
        const int mask = _mm256_movemask_ps(_mm256_castsi256_ps(isFresh));
        const __m256i lanes = vl::CompressLanes8(mask);
        // Up to eight entries written, the first count of them meant.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(g_freshA + fresh), _mm256_permutevar8x32_epi32(av, lanes));
        fresh += vl::kCompress8.count[mask];
    }
    return FreshDirections(a, aMax, ownBase, aT, fresh);
}

// The turned angles in radians of fresh directions k0 <= k < k1 of quadrant q (the same
// operations as RenderPolarShiftByDirection's pairs) four at a time with AVX2, into
// g_turnRun; up to three past k1 are formed and not used.
double g_turnRun[2][kDirRow + 4];

template <int M>
VL_AVX2 void ShiftTurnsQuads(int q, int32_t k0, int32_t k1, double I) {
    const __m256d offset = _mm256_set1_pd(q == 0 ? 0.0 : (q == 3 ? vl::kTwoPi628 : vl::kPi314));
    const __m256d c180 = _mm256_set1_pd(180.0), c314 = _mm256_set1_pd(vl::kPi314), vI = _mm256_set1_pd(I);
    // Rounded to a float, in degrees times 3.14 / 180.
    auto ToRadians = [&](double* out, __m256d degrees) VL_AVX2 {
        _mm256_storeu_pd(out, _mm256_div_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(degrees)), c314), c180));
    };
    for (int32_t k = k0; k < k1; k += 4) {
        const __m256d A = _mm256_loadu_pd(g_freshAtan + k);
        const __m256d t = q == 0 ? A : (q == 2 ? _mm256_add_pd(A, offset) : _mm256_sub_pd(offset, A));
        const __m256d theta = _mm256_div_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(t)), c180), c314);
        if constexpr (M == kZoomShift) {
            ToRadians(g_turnRun[0] + k, theta);
        } else {
            ToRadians(g_turnRun[0] + k, _mm256_add_pd(theta, vI));
            ToRadians(g_turnRun[1] + k, _mm256_sub_pd(theta, vI));
        }
    }
}

// The clamped indices of four pixels' two taps each, from the (x, y) offsets of
// pixels m0 to m3 (as TapIndices, eight lanes), returned tap by tap: order puts the
// multiply-add's lanes (m0 m2 | m1 m3, two taps each) so.
VL_AVX2 inline __m256i QuadTapIndices(__m256i rowPixels, __m256i middle, __m256i endLess1, __m256i last,
                                             __m256i order, __m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    const __m256i u = _mm256_set_m128i(m1, m0), v = _mm256_set_m128i(m3, m2);
    __m256i i = _mm256_add_epi32(_mm256_madd_epi16(_mm256_packs_epi32(u, v), rowPixels), middle);
    i = _mm256_max_epi32(i, _mm256_setzero_si256());
    i = _mm256_blendv_epi8(i, last, _mm256_cmpgt_epi32(i, endLess1));
    return _mm256_permutevar8x32_epi32(i, order);
}

// Tap t of four pixels (indices idx[4 t] on), one byte per lane widened to 16 bits.
VL_AVX2 inline __m256i QuadTap(const uint8_t* in, const int32_t* idx, int t) {
    auto Load = [&](int i) {
        int v;
        std::memcpy(&v, in + static_cast<int64_t>(idx[4 * t + i]) * 4, 4);
        return v;
    };
    return _mm256_cvtepu8_epi16(_mm_setr_epi32(Load(0), Load(1), Load(2), Load(3)));
}

// ShiftQuadrantRow four pixels at a time with AVX2 (the same operations lane for lane),
// for a from aLo on in whole quads; the pixels left over take the two-pixel form. The
// taps of quad j are stored tap by tap, each for the quad's four pixels in memory order.
template <int M, int Step>
VL_AVX2 void ShiftQuadrantRowQuads(const vl::Frame& f, const TapFrame& c, const double* dirs, int32_t y,
                                          int32_t x0, int32_t aLo, int32_t aHi) {
    constexpr int S = DirStride<M>();
    constexpr int N = M == kLsdShift ? 4 : 2;
    const uint8_t* const in = f.in;
    const int32_t quads = (aHi - aLo + 1) / 4;
    const double* r0 = g_shiftRadius[0];
    const double* r1 = g_shiftRadius[1];
    auto Dir = [&](int32_t a) { return dirs + static_cast<int64_t>(g_dirSlot[a]) * S; };
    const __m256i rowPixels = _mm256_broadcastsi128_si256(c.rowPixels);
    const __m256i middle = _mm256_broadcastsi128_si256(c.middle);
    const __m256i endLess1 = _mm256_broadcastsi128_si256(c.endLess1);
    const __m256i last = _mm256_broadcastsi128_si256(c.last);
    const __m256i order = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
    for (int32_t j = 0; j < quads; ++j) {
        const int32_t a0 = aLo + 4 * j;
        int32_t* idx = g_shiftTaps + 4 * N * j;
        __m128i x01[4], x23[4];  // per pixel in memory order, taps 0-1 and 2-3
        for (int i = 0; i < 4; ++i) {
            const int32_t a = Step > 0 ? a0 + i : a0 + 3 - i;
            const double* d = Dir(a);
            if constexpr (M == kRadialShift) {
                const __m256d r = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(r0 + 2 * a));
                x01[i] = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_load_pd(d), r));
            } else {
                // (rp, rp, rm, rm)
                const __m256d rpm = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_load_pd(r0 + 2 * a)),
                                                         _mm_load_pd(r1 + 2 * a), 1);
                if constexpr (M == kZoomShift) {
                    const __m256d D = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(d));
                    x01[i] = _mm256_cvttpd_epi32(_mm256_mul_pd(D, rpm));
                } else {
                    const __m256d D = _mm256_load_pd(d);
                    x01[i] = _mm256_cvttpd_epi32(_mm256_mul_pd(D, rpm));
                    x23[i] = _mm256_cvttpd_epi32(_mm256_mul_pd(D, _mm256_permute2f128_pd(rpm, rpm, 1)));
                }
            }
        }
        auto Indices = [&](const __m128i* m) VL_AVX2 {
            return QuadTapIndices(rowPixels, middle, endLess1, last, order, m[0], m[1], m[2], m[3]);
        };
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(idx), Indices(x01));
        if constexpr (N == 4) _mm256_storeu_si256(reinterpret_cast<__m256i*>(idx + 8), Indices(x23));
        // Zoom Shift's taps lie a few rows from the pixel, already in the cache; the
        // turned taps of the other two reach further (the quad's four taps of one kind
        // nearly always share a line).
        if constexpr (M != kZoomShift)
            for (int t = 0; t < N; ++t) __builtin_prefetch(in + static_cast<int64_t>(idx[4 * t]) * 4);
    }
    uint8_t* const outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    const bool inside = rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes;
    const __m256i alphaLanes = _mm256_set1_epi64x(255);
    const __m256i by255 = _mm256_set1_epi16(static_cast<short>(0x8081));
    for (int32_t j = 0; j < quads; ++j) {
        const int32_t x = Step > 0 ? x0 + 4 * j : x0 - 4 * j - 3;  // the first pixel in memory
        const int32_t* idx = g_shiftTaps + 4 * N * j;
        __m128i self;
        if (inside) {
            self = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + rowStart + 4 * static_cast<int64_t>(x)));
        } else {
            int32_t v[4];
            for (int i = 0; i < 4; ++i) {
                const vl::Pixel px = vl::ReadInput(f, x + i, y);
                v[i] = px.a | px.r << 8 | px.g << 16 | px.b << 24;
            }
            self = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
        }
        const __m256i px = _mm256_cvtepu8_epi16(self);
        const __m256i taps01 = _mm256_add_epi16(QuadTap(in, idx, 0), QuadTap(in, idx, 1));
        __m256i value;
        if constexpr (N == 2) {
            const __m256i sum = _mm256_add_epi16(px, taps01);
            value = _mm256_srli_epi16(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(static_cast<short>(0xAAAB))), 1);
        } else {
            const __m256i taps23 = _mm256_add_epi16(QuadTap(in, idx, 2), QuadTap(in, idx, 3));
            const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(px, taps01), taps23);
            value = _mm256_srli_epi16(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(static_cast<short>(0xCCCD))), 2);
        }
        __m256i mixed;
        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(self, _mm_set1_epi8(-1))) & 0x1111) == 0x1111) {
            mixed = _mm256_or_si256(value, alphaLanes);
        } else {
            const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(px, 0), 0);
            value = _mm256_or_si256(_mm256_andnot_si256(alphaLanes, value), alphaLanes);
            const __m256i colour = _mm256_andnot_si256(alphaLanes, px);
            mixed = _mm256_add_epi16(
                _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(value, alpha), by255), 7),
                _mm256_srli_epi16(
                    _mm256_mulhi_epu16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_set1_epi16(255), alpha), colour),
                                       by255),
                    7));
        }
        // Pixels m0 m1 in the low half of each lane's bytes, m2 m3 in the other lane.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(mixed, _mm256_setzero_si256()),
                                                        _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + 4 * static_cast<int64_t>(x)),
                         _mm256_castsi256_si128(packed));
    }
    if (aLo + 4 * quads <= aHi)
        ShiftQuadrantRow<M, Step>(f, c, dirs, y, x0 + Step * 4 * quads, aLo + 4 * quads, aHi);
}
#endif  // VL_HAS_AVX2

// Modes 0, 1 and 4 on frames the direction path fits: per row pair the slots of the
// known directions, the calls of the fresh ones, then the quadrants' rows.
template <int M>
void RenderPolarShiftByDirection(const vl::Frame& f, const Setup& s) {
    constexpr int S = DirStride<M>();
    const Sampler& in = s.in;
    const double I = s.intensity;
    const int32_t cx = s.cx, cy = s.cy;
    const int32_t aLeft = cx, aRight = f.cols - 1 - cx;  // |dx| on either side
    const int32_t bBelow = f.height - 1 - cy, bAbove = cy;
    const int32_t aMax = std::max(aLeft, aRight), bMax = std::max(bBelow, bAbove);
    // Kept directions: a' <= aT, b' <= bT, the largest a pixel's divided offsets reach.
    const int32_t aT = std::max(1, aMax / 2);
    const int32_t bT = std::max(1, std::min(bMax / 2, kDirKept / (aT + 1) - 1));
    const TapFrame taps{_mm_set1_epi32(WrapAdd(cx, WrapMul(cy, in.w))), _mm_set1_epi32(1 | in.w << 16),
                        _mm_set1_epi32(in.end - 1), _mm_set1_epi32(in.last)};
    int32_t divisors[128];

    
    for (int32_t b = 0; b <= bMax; ++b) {
        // Each a's direction: kept from row pair b / g for the largest common divisor g
        // whose divided offsets are kept (divisors in increasing order, the last wins),
        // else computed afresh. On the middle row every a >= 2 is the direction (1, 0),
        // on the middle column every b >= 2 the direction (0, 1).
        for (int32_t a = 0; a <= aMax; ++a) g_dirSlot[a] = -1;
        if (b == 0) {
            for (int32_t a = 2; a <= aMax; ++a) g_dirSlot[a] = 1;
        } else {
            if (b >= 2) g_dirSlot[0] = aT + 1;
            const int32_t nd = Divisors(b, divisors);
            for (int32_t k = 0; k < nd; ++k) {
                const int32_t g = divisors[k];
                if (b / g > bT) continue;
                const int32_t base = (b / g) * (aT + 1);
                const int32_t top = std::min(aT, aMax / g);
                for (int32_t j = 1, a = g; j <= top; ++j, a += g) g_dirSlot[a] = base + j;
            }
        }
        const int32_t aFirst = b == 0 ? 1 : 0, ownBase = b <= bT ? b * (aT + 1) : -1;
#if defined(VL_HAS_AVX2)
        const int32_t fresh = g_avx2 ? FreshDirectionsEights(aFirst, aMax, ownBase, aT)
                                     : FreshDirections(aFirst, aMax, ownBase, aT, 0);
#else
        const int32_t fresh = FreshDirections(aFirst, aMax, ownBase, aT, 0);
#endif
        g_dirSlot[0] = std::max(g_dirSlot[0], 0);  // the middle itself: taken apart below
        const double bd = b;
        for (int32_t k = 0; k < fresh; ++k) g_freshAtan[k] = std::atan(bd / static_cast<double>(g_freshA[k]));
        // The radii, shared by the four quadrants, two a at a time (the roots and sums in
        // double, rounded to floats; one a past aMax is formed and not used).
#if defined(VL_HAS_AVX2)
        if (g_avx2)
            ShiftRadiiQuads<M>(b, aMax, I);
        else
#endif
        {
            const __m128i bb = _mm_set1_epi32(b * b), step = _mm_set1_epi32(2);
            const __m128d vI = _mm_set1_pd(I);
            auto Float = [](__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
            auto Twice = [](double* out, __m128d v) {
                _mm_store_pd(out, _mm_unpacklo_pd(v, v));
                _mm_store_pd(out + 2, _mm_unpackhi_pd(v, v));
            };
            __m128i av = _mm_setr_epi32(0, 1, 0, 0);
            for (int32_t a = 0; a <= aMax; a += 2, av = _mm_add_epi32(av, step)) {
                // a * a as the low halves of 32 x 32-bit products: a <= 8193 here.
                const __m128i aa = _mm_shuffle_epi32(_mm_mul_epu32(_mm_shuffle_epi32(av, _MM_SHUFFLE(1, 1, 0, 0)),
                                                                   _mm_shuffle_epi32(av, _MM_SHUFFLE(1, 1, 0, 0))),
                                                     _MM_SHUFFLE(3, 3, 2, 0));
                const __m128d d = _mm_sqrt_pd(_mm_cvtepi32_pd(_mm_add_epi32(aa, bb)));
                if constexpr (M == kRadialShift) {
                    Twice(g_shiftRadius[0] + 2 * a, Float(d));
                } else {
                    Twice(g_shiftRadius[0] + 2 * a, Float(_mm_add_pd(d, vI)));
                    Twice(g_shiftRadius[1] + 2 * a, Float(_mm_sub_pd(d, vI)));
                }
            }
        }
        for (int q = 0; q < 4; ++q) {
            const bool below = q < 2;
            if (below ? b > bBelow : (b == 0 || b > bAbove)) continue;
            const bool right = q == 0 || q == 3;
            const int32_t aLo = (q == 0 || q == 2 || b == 0) ? 1 : 0;  // the middle itself apart
            const int32_t aHi = right ? aRight : aLeft;
            if (aHi < aLo) continue;
            // The fresh directions of this quadrant: those with aLo <= a <= aHi.
            int32_t k0 = 0, k1 = fresh;
            while (k0 < k1 && g_freshA[k0] < aLo) ++k0;
            while (k1 > k0 && g_freshA[k1 - 1] > aHi) --k1;
            // The turned angles in radians two at a time: t from A by quadrant, rounded to
            // a float, in degrees, turned by I, rounded again, back in radians.
            const __m128d offset = _mm_set1_pd(q == 0 ? 0.0 : (q == 3 ? vl::kTwoPi628 : vl::kPi314));
            const __m128d c180 = _mm_set1_pd(180.0), c314 = _mm_set1_pd(vl::kPi314), vI = _mm_set1_pd(I);
            auto Round = [](__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
            auto ToRadians = [&](__m128d degrees) { return _mm_div_pd(_mm_mul_pd(Round(degrees), c314), c180); };
            // Pair by pair, the angles of the next pair while the library works on this
            // pair's: the divisions run beside the calls instead of before them all.
            auto Turns = [&](int32_t k, double* turn0, double* turn1) {
                const __m128d A = _mm_loadu_pd(g_freshAtan + k);  // the lane past k1 is unused
                const __m128d t = q == 0 ? A : (q == 2 ? _mm_add_pd(A, offset) : _mm_sub_pd(offset, A));
                const __m128d theta = _mm_div_pd(_mm_mul_pd(Round(t), c180), c314);
                if constexpr (M == kZoomShift) {
                    _mm_store_pd(turn0, ToRadians(theta));
                    (void)turn1;
                } else {
                    _mm_store_pd(turn0, ToRadians(_mm_add_pd(theta, vI)));
                    _mm_store_pd(turn1, ToRadians(_mm_sub_pd(theta, vI)));
                }
            };
            double* const dirs = g_dirs[q];
            auto Call = [&](int32_t k, double turn0, double turn1) {
                double* d = dirs + static_cast<int64_t>(g_dirSlot[g_freshA[k]]) * S;
                d[0] = std::cos(turn0);
                d[1] = std::sin(turn0);
                if constexpr (S == 4) {
                    d[2] = std::cos(turn1);
                    d[3] = std::sin(turn1);
                } else {
                    (void)turn1;
                }
            };
#if defined(VL_HAS_AVX2)
            // With AVX2 the quadrant's angles come first, four at a time; the calls then
            // run back to back with only loads and stores between them, which here beats
            // running the divisions beside them.
            if (g_avx2) {
                ShiftTurnsQuads<M>(q, k0, k1, I);
                for (int32_t k = k0; k < k1; ++k) Call(k, g_turnRun[0][k], g_turnRun[1][k]);
            } else
#endif
            {
                alignas(16) double turn[2][2][2] = {};  // [pair parity][ap or am][lane]
                if (k0 < k1) Turns(k0, turn[0][0], turn[0][1]);
                for (int32_t k = k0, n = 0; k < k1; k += 2, n ^= 1) {
                    if (k + 2 < k1) Turns(k + 2, turn[n ^ 1][0], turn[n ^ 1][1]);
                    Call(k, turn[n][0][0], turn[n][1][0]);
                    if (k + 1 < k1) Call(k + 1, turn[n][0][1], turn[n][1][1]);
                }
            }

            // The quadrant's row: x = cx + a to the right, cx - a to the left.
            const int32_t y = below ? cy + b : cy - b;
#if defined(VL_HAS_AVX2)
            if (g_avx2) {
                if (right)
                    ShiftQuadrantRowQuads<M, 1>(f, taps, dirs, y, cx + aLo, aLo, aHi);
                else
                    ShiftQuadrantRowQuads<M, -1>(f, taps, dirs, y, cx - aLo, aLo, aHi);
                continue;
            }
#endif
            if (right)
                ShiftQuadrantRow<M, 1>(f, taps, dirs, y, cx + aLo, aLo, aHi);
            else
                ShiftQuadrantRow<M, -1>(f, taps, dirs, y, cx - aLo, aLo, aHi);

        }
    }
    // The middle pixel, whose angle is not a number: taken the direct way.
    if (cy < f.height) {
        const vl::Pixel p = vl::ReadInput(f, cx, cy);
        uint8_t* out = f.out + static_cast<int64_t>(cy) * f.outRowbytes + 4 * static_cast<int64_t>(cx);
        const double theta = Angle(s, cx, cy);
        const double d = 0.0;
        if constexpr (M == kRadialShift) {
            const Direction ap = Turn(static_cast<float>(theta + I)), am = Turn(static_cast<float>(theta - I));
            const float r = static_cast<float>(d);
            const int32_t idx[2] = {PolarIndex(s, ap, r), PolarIndex(s, am, r)};
            StoreAverage(out, p, in, idx);
        } else if constexpr (M == kZoomShift) {
            const Direction a = Turn(static_cast<float>(theta));
            const float rp = static_cast<float>(d + I), rm = static_cast<float>(d - I);
            const int32_t idx[2] = {PolarIndex(s, a, rp), PolarIndex(s, a, rm)};
            StoreAverage(out, p, in, idx);
        } else {
            const Direction ap = Turn(static_cast<float>(theta + I)), am = Turn(static_cast<float>(theta - I));
            const float rp = static_cast<float>(d + I), rm = static_cast<float>(d - I);
            const int32_t idx[4] = {PolarIndex(s, ap, rp), PolarIndex(s, am, rm), PolarIndex(s, ap, rm),
                                    PolarIndex(s, am, rp)};
            StoreAverage(out, p, in, idx);
        }
    }
}
#endif  // __SSE2__

// Modes 2 and 3: the column offsets trunc(x + I), trunc(x - I) from a per-frame table,
// the row offsets once per row; every index clamped without a branch.
int32_t g_plusX[kMaxTable], g_minusX[kMaxTable];

template <int M, bool kWhole>
void RenderAxisShiftRows(const vl::Frame& f, const Setup& s) {
    const double I = s.intensity;
    const Sampler& in = s.in;
    for (int32_t x = 0; x < f.cols; ++x) {
        g_plusX[x] = ToInt(x + I);
        g_minusX[x] = ToInt(x - I);
    }
    for (int32_t y = 0; y < f.height; ++y) {
        const int32_t yw = WrapMul(y, in.w);
        const int32_t ypw = WrapMul(ToInt(y + I), in.w), ymw = WrapMul(ToInt(y - I), in.w);
        ForRow(f, y, [&](int32_t x, vl::Pixel p, uint8_t* out) {
            const int32_t xp = g_plusX[x], xm = g_minusX[x];
            if constexpr (M == kMaxShift) {
                const int32_t idx[4] = {in.Clamp(WrapAdd(xp, yw)), in.Clamp(WrapAdd(x, ypw)),
                                        in.Clamp(WrapAdd(x, ymw)), in.Clamp(WrapAdd(xm, yw))};
#if defined(__SSE2__)
                if constexpr (kWhole) {
                    // The largest of the five pixels byte by byte, all channels at once.
                    const uint32_t self = static_cast<uint32_t>(p.r) << 8 | static_cast<uint32_t>(p.g) << 16 |
                                          static_cast<uint32_t>(p.b) << 24;
                    __m128i m = _mm_cvtsi32_si128(static_cast<int>(self));
                    for (int t = 0; t < 4; ++t) {
                        int v;
                        std::memcpy(&v, in.in + static_cast<int64_t>(idx[t]) * 4, 4);
                        m = _mm_max_epu8(m, _mm_cvtsi32_si128(v));
                    }
                    const uint32_t top = static_cast<uint32_t>(_mm_cvtsi128_si32(m));
                    Store(out, p, s.maxShift[(top >> 8) & 0xFF], s.maxShift[(top >> 16) & 0xFF], s.maxShift[top >> 24]);
                    return;
                }
#endif
                int32_t m[3] = {p.r, p.g, p.b};
                for (int t = 0; t < 4; ++t) {
                    const Rgb v = LoadAt<kWhole>(in, idx[t]);
                    for (int c = 0; c < 3; ++c) m[c] = std::max(m[c], v.v[c]);
                }
                Store(out, p, s.maxShift[m[0]], s.maxShift[m[1]], s.maxShift[m[2]]);
            } else {
                const int32_t idx[4] = {in.Clamp(WrapAdd(xp, ypw)), in.Clamp(WrapAdd(xm, ymw)),
                                        in.Clamp(WrapAdd(xp, ymw)), in.Clamp(WrapAdd(xm, ypw))};
                int32_t sum[3] = {p.r, p.g, p.b};
                for (int t = 0; t < 4; ++t) {
                    const Rgb v = LoadAt<kWhole>(in, idx[t]);
                    for (int c = 0; c < 3; ++c) sum[c] += v.v[c];
                }
                Store(out, p, sum[0] / 5, sum[1] / 5, sum[2] / 5);
            }
        });
    }
}

// Modes 5 to 7 on Whole() frames: running packed sums over the linear index. With
// steps s >= 1 a direction adds sample(i0) twice (k = 0 both ways) and the samples at
// i0 +- k * step for 0 < k < s: W(i0) = the samples at i0 + k * step, -s < k < s,
// plus sample(i0) once more. W slides by one entry in and one out per pixel.
uint64_t g_columnSums[kMaxColumns];

template <int M>
void RenderLineBlurPacked(const vl::Frame& f, const Setup& s) {
    constexpr bool kRows = M == kHorizontalBlur || M == kSquareBlur;
    constexpr bool kColumns = M == kVerticalBlur || M == kSquareBlur;
    const Sampler& in = s.in;
    const int32_t steps = s.steps, w = in.w;
    const uint64_t centre = steps > 0 ? ~uint64_t{0} : 0;  // sample(i0) counted again
    // With no steps nothing slides: one entry in and the same one out.
    const int32_t ahead = steps, behind = steps > 0 ? steps - 1 : 0;
    auto Window = [&](int32_t i0, int32_t step) {
        uint64_t sum = 0;
        int32_t k = 0;
        for (int32_t n = 0; n < steps; ++n, k = WrapAdd(k, step)) {
            sum += in.Packed(in.Clamp(WrapAdd(i0, k)));
            if (n > 0) sum += in.Packed(in.Clamp(WrapSub(i0, k)));
        }
        return sum;
    };
    if constexpr (kColumns)
        for (int32_t x = 0; x < f.cols; ++x) g_columnSums[x] = Window(x, w);
    const int32_t columnAhead = WrapMul(ahead, w), columnBehind = WrapMul(behind, w);
    for (int32_t y = 0; y < f.height; ++y) {
        const int32_t yw = WrapMul(y, w);
        uint64_t row = 0;
        if constexpr (kRows) row = Window(yw, 1);
        ForRow(f, y, [&](int32_t x, vl::Pixel p, uint8_t* out) {
            const int32_t i0 = WrapAdd(x, yw);
            const uint64_t self = in.Packed(in.Clamp(i0)) & centre;
            uint64_t sum = 0;
            if constexpr (kColumns) {
                uint64_t& column = g_columnSums[x];
                sum += column + self;
                column = column + in.Packed(in.Clamp(WrapAdd(i0, columnAhead))) -
                         in.Packed(in.Clamp(WrapSub(i0, columnBehind)));
            }
            if constexpr (kRows) {
                sum += row + self;
                row = row + in.Packed(in.Clamp(WrapAdd(i0, ahead))) - in.Packed(in.Clamp(WrapSub(i0, behind)));
            }
            Store(out, p, g_quotient[p.r + LaneR(sum)], g_quotient[p.g + LaneG(sum)],
                  g_quotient[p.b + LaneB(sum)]);
        });
    }
}

// Modes 8 to 10 on frames whose offsets fit the row tables. A circle window (the sum of
// the 2n circle taps of one (dist, ang)) and a ray window (the 2n ray taps of one
// (ang, dist)) are kept between pixels and slid: one step of the key along the circle
// or the ray adds one tap and drops one. A row crosses each ring once per quadrant and
// each ray once, in runs of pixels that share the key's first part, so a pixel's window
// comes from its left neighbour within a run, and at a run's start from the first or
// last window of the same ring (ray) in the row before, whose key is a few steps away.
// A window is only ever reused for exactly its own key, so the sums are exact.

// Per row pair |dy| = b: each |dx| = a's dist and its ang in the four quadrants of the
// angle helper (upper left, upper right, lower right, lower left).
int32_t g_distStep[kMaxTable + 1];
int32_t g_angStep[4][kMaxTable + 1];

// ang from the angle in degrees, as the angle helper's step functor.
struct AngStepOfDegrees {
    int32_t operator()(double degrees) const { return ToInt(degrees * 1024.0 / 360.0); }
};
// Where ang changes along |dy| / |dx| in each quadrant, found once per process.
vl::AtanSteps<AngStepOfDegrees> g_angSteps;

// Calls row(y, left, right, quadrant) for every row, in pairs about the middle: the
// pixel at x takes ang left[cx - x] left of the middle and right[x - cx] from it on;
// quadrant (0 to 3 for upper left, upper right, lower right, lower left) names the
// left half's quadrant, the right half's being quadrant ^ 1. The steps come from the
// angle helper's change tables (the caller has them prepared).
template <typename RowFn>
void ForEachRowPairSteps(const vl::Frame& f, const Setup& s, RowFn&& row) {
    if (f.cols <= 0 || f.height <= 0) return;
    const int32_t cx = s.cx, cy = s.cy;
    const int32_t aLo = std::max(0, cx - (f.cols - 1));
    const int32_t aHi = std::max(cx, f.cols - 1 - cx);
    const int32_t bHi = std::max(cy, f.height - 1 - cy);
    for (int32_t b = 0; b <= bHi; ++b) {
        g_angSteps.FillRow(b, aHi, g_angStep[0], g_angStep[1], g_angStep[2], g_angStep[3]);
        const int32_t bb = b * b;
        for (int32_t a = aLo; a <= aHi; ++a) g_distStep[a] = ToInt(std::sqrt(static_cast<double>(a * a + bb)));
        if (cy + b < f.height) row(cy + b, g_angStep[3], g_angStep[2], 3);
        if (b > 0 && cy - b >= 0) row(cy - b, g_angStep[0], g_angStep[1], 0);
    }
}

// A window and the key step it belongs to (ang for circle windows, dist for rays).
struct TapWindow {
    int32_t key;
    uint64_t sum;
};
constexpr int32_t kNoKey = -(1 << 30);  // no window yet: farther than any slide
// Largest dist of the row tables: offsets up to kMaxTable on both axes.
constexpr int32_t kMaxRingDist = 11586;
constexpr int32_t kAngles = 1025;  // ang runs 0 to 1024: t rounded to a float may reach 360+
// Per quadrant and ring, the first and the last circle window of the ring's latest run;
// per ray the same for ray windows.
TapWindow g_ringFirst[4][kMaxRingDist + 1], g_ringLast[4][kMaxRingDist + 1];
TapWindow g_rayFirst[kAngles], g_rayLast[kAngles];
// Cos1024 / 512 and Sin1024 / 512 at whole steps, as (x, y) pairs: dividing a double by
// 512 first and multiplying by dist gives the same double as Cos1024 * dist / 512.
struct alignas(16) Unit {
    double c, s;
};
Unit g_unit[kTrigCount];
// Cc and Sc of every ang.
int32_t g_rayCos[kAngles], g_raySin[kAngles];

// The clamped index of the circle tap at step t of the ring of radius distd (dist as a
// float).
inline int32_t CircleIndex(const Sampler& in, int32_t t, double distd, double cxd, double cyd) {
    const uint32_t k = static_cast<uint32_t>(t) - static_cast<uint32_t>(kTrigLo);
    int32_t px, py;
    if (k < static_cast<uint32_t>(kTrigCount)) {
#if defined(__SSE2__)
        // |x| and |y| stay below 2^15 here, so the truncation is ToInt's.
        const __m128i p = _mm_cvttpd_epi32(
            _mm_add_pd(_mm_mul_pd(_mm_load_pd(&g_unit[k].c), _mm_set1_pd(distd)), _mm_set_pd(cyd, cxd)));
        px = _mm_cvtsi128_si32(p);
        py = _mm_cvtsi128_si32(_mm_shuffle_epi32(p, 1));
#else
        px = ToInt(g_unit[k].c * distd + cxd);
        py = ToInt(g_unit[k].s * distd + cyd);
#endif
    } else {
        px = ToInt(vl::Cos1024(static_cast<float>(t)) * distd / 512.0 + cxd);
        py = ToInt(vl::Sin1024(static_cast<float>(t)) * distd / 512.0 + cyd);
    }
    return in.Index(px, py);
}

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

template <int M, bool kWhole>
void RenderPolarBlurSliding(const vl::Frame& f, const Setup& s, int32_t maxDist) {
    constexpr bool kRay = M == kZoomBlur || M == kOutburstBlur;
    constexpr bool kCircle = M == kRadialBlur || M == kOutburstBlur;
    const Sampler& in = s.in;
    const int32_t n = s.taps;
    const int32_t cx = s.cx, cy = s.cy;
    const double cxd = s.cxf, cyd = s.cyf;
    for (int q = 0; q < 4; ++q)
        for (int32_t d = 0; d <= maxDist; ++d) g_ringFirst[q][d].key = g_ringLast[q][d].key = kNoKey;
    for (int32_t a = 0; a < kAngles; ++a) g_rayFirst[a].key = g_rayLast[a].key = kNoKey;

    // The circle tap at step t of the ring dist (distd: dist as a float, in double).
    auto CircleTap = [&](int32_t t, double distd) -> uint64_t {
        return PackedSample<kWhole>(in, CircleIndex(in, t, distd, cxd, cyd));
    };
    auto CircleFull = [&](int32_t ang, double distd) {
        uint64_t sum = 0;
        for (int32_t j = -n; j < n; ++j) sum += CircleTap(ang + j, distd);
        return sum;
    };
    // The window of `to` from the window of `from` (|to - from| < n), or formed anew.
    auto CircleMove = [&](const TapWindow& from, int32_t to, double distd) {
        const int32_t delta = to - from.key;
        if (delta >= n || delta <= -n) return CircleFull(to, distd);
        uint64_t sum = from.sum;
        for (int32_t t = from.key; t < to; ++t) sum += CircleTap(t + n, distd) - CircleTap(t - n, distd);
        for (int32_t t = from.key; t > to; --t) sum += CircleTap(t - 1 - n, distd) - CircleTap(t - 1 + n, distd);
        return sum;
    };
    // The ray tap at radius r of ray ang.
    auto RayTap = [&](int32_t ang, int32_t r) -> uint64_t {
        return PackedSample<kWhole>(in, in.Index(cx + r * g_rayCos[ang] / 512, cy + r * g_raySin[ang] / 512));
    };
    auto RayFull = [&](int32_t ang, int32_t dist) {
        uint64_t sum = 0;
        for (int32_t j = -n; j < n; ++j) sum += RayTap(ang, dist + j);
        return sum;
    };
    auto RayMove = [&](int32_t ang, const TapWindow& from, int32_t to) {
        const int32_t delta = to - from.key;
        if (delta >= n || delta <= -n) return RayFull(ang, to);
        uint64_t sum = from.sum;
        for (int32_t r = from.key; r < to; ++r) sum += RayTap(ang, r + n) - RayTap(ang, r - n);
        for (int32_t r = from.key; r > to; --r) sum += RayTap(ang, r - 1 - n) - RayTap(ang, r - 1 + n);
        return sum;
    };
    // The nearer of a run's first and last window to the key.
    auto Nearer = [](const TapWindow& first, const TapWindow& last, int32_t key) -> const TapWindow& {
        const int32_t df = key - first.key, dl = key - last.key;
        return (df < 0 ? -df : df) <= (dl < 0 ? -dl : dl) ? first : last;
    };

    ForEachRowPairSteps(f, s, [&](int32_t y, const int32_t* left, const int32_t* right, int leftQuadrant) {
        // The running windows: the left neighbour's.
        int32_t ringDist = -1, ringQuadrant = -1, rayAng = -1;
        TapWindow circle{kNoKey, 0}, ray{kNoKey, 0};
        ForRow(f, y, [&](int32_t x, vl::Pixel p, uint8_t* out) {
            const bool leftHalf = x < cx;
            const int32_t a = leftHalf ? cx - x : x - cx;
            const int32_t dist = g_distStep[a];
            const int32_t ang = leftHalf ? left[a] : right[a];
            uint64_t taps = 0;
            if constexpr (kCircle) {
                const int q = leftHalf ? leftQuadrant : leftQuadrant ^ 1;
                const double distd = static_cast<float>(dist);
                if (dist != ringDist || q != ringQuadrant) {
                    TapWindow& first = g_ringFirst[q][dist];
                    circle.sum = CircleMove(Nearer(first, g_ringLast[q][dist], ang), ang, distd);
                    circle.key = ang;
                    first = circle;
                    ringDist = dist;
                    ringQuadrant = q;
                } else if (ang != circle.key) {
                    circle.sum = CircleMove(circle, ang, distd);
                    circle.key = ang;
                }
                g_ringLast[q][dist] = circle;
                taps += circle.sum;
            }
            if constexpr (kRay) {
                if (ang != rayAng) {
                    TapWindow& first = g_rayFirst[ang];
                    ray.sum = RayMove(ang, Nearer(first, g_rayLast[ang], dist), dist);
                    ray.key = dist;
                    first = ray;
                    rayAng = ang;
                } else if (dist != ray.key) {
                    ray.sum = RayMove(ang, ray, dist);
                    ray.key = dist;
                }
                g_rayLast[ang] = ray;
                taps += ray.sum;
            }
            Store(out, p, g_quotient[p.r + LaneR(taps)], g_quotient[p.g + LaneG(taps)],
                  g_quotient[p.b + LaneB(taps)]);
        });
    });
}

// Largest dist of the frame's pixels.
int32_t MaxDist(const vl::Frame& f, const Setup& s) {
    const int64_t a = std::max<int64_t>(s.cx, static_cast<int64_t>(f.cols) - 1 - s.cx);
    const int64_t b = std::max<int64_t>(s.cy, static_cast<int64_t>(f.height) - 1 - s.cy);
    return ToInt(std::sqrt(static_cast<double>(a * a + b * b)));
}

// Modes 8 to 10 on Whole() frames whose distances fit the tables: a pixel's circle taps
// depend on (dist, ang) alone and its ray taps on (ang, dist), so every pair's sum is
// formed once per frame into one table (both sums together in "Outburst Blur"), and a
// pixel takes one entry. The circle sums run ray by ray (ang outer, dist inner), a
// window of 2n rays of taps sliding by one ray per step, so that the taps of
// neighbouring dists lie in neighbouring pixels; the ray sums slide along each ray.
constexpr int32_t kMaxRing = 1200;  // largest dist of the tables (frames up to ~2048 x 1152)
uint64_t g_polarSums[kAngles][kMaxRing + 1];
uint64_t g_circleWindow[kMaxRing + 1];                  // circle sums of the current ang
uint64_t g_rayTaps[2 * kMaxSteps + 1][kMaxRing + 1];    // the last 2n + 1 rays of circle taps
uint64_t g_line[2 * kMaxRing + 4 * kMaxSteps];          // the ray taps of one ray
int32_t g_lineIndex[2 * kMaxRing + 4 * kMaxSteps];      // their clamped indices
uint32_t g_rowResult[kMaxTable];                        // one row's results before the mix

// Per ang, the largest dist the table serves: a bound on the dist of the frame's pixels
// of that step, from where the directions of the step's wedge (widened by a few steps)
// leave the frame. The entries beyond are not formed; a pixel beyond (none is expected)
// takes its taps one by one.
int32_t g_reach[kAngles];

void FillReach(const vl::Frame& f, const Setup& s, int32_t maxDist) {
    for (int32_t a = 0; a < kAngles; ++a) g_reach[a] = maxDist;
    // Offsets from the middle span xL..xR and yT..yB; the bound needs the middle inside.
    const double xL = -s.cx, xR = f.cols - 1.0 - s.cx, yT = -s.cy, yB = f.height - 1.0 - s.cy;
    if (xR < 0 || yB < 0) return;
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
        const double c = std::cos(psi), sn = std::sin(psi);
        double e = HUGE_VAL;
        if (c > 1e-9) e = std::min(e, xR / c);
        if (c < -1e-9) e = std::min(e, xL / c);
        if (sn > 1e-9) e = std::min(e, yB / sn);
        if (sn < -1e-9) e = std::min(e, yT / sn);
        return e;
    };
    // A pixel of step a has PointAngle's t in [a, a + 1) / K (K = 1024 / 6.28 steps per
    // radian) and a true direction up to 2 pi - 6.28 beyond t.
    constexpr double K = 1024.0 / vl::kTwoPi628;
    for (int32_t a = 3; a <= 1020; ++a) {
        const double lo = (a - 2) / K, hi = (a + 3) / K + 0.004;
        double m = std::max(Exit(lo), Exit(hi));
        for (int c = 0; c < 4; ++c)
            if (cornerAngle[c] >= lo && cornerAngle[c] <= hi) m = std::max(m, cornerDist[c]);
        if (m + 2.0 < maxDist) g_reach[a] = static_cast<int32_t>(m) + 2;
    }
}

template <int M>
void RenderPolarBlurTables(const vl::Frame& f, const Setup& s, int32_t maxDist) {
    constexpr bool kRay = M == kZoomBlur || M == kOutburstBlur;
    constexpr bool kCircle = M == kRadialBlur || M == kOutburstBlur;
    const Sampler& in = s.in;
    const int32_t n = s.taps;  // 1 to kMaxSteps
    const int32_t slots = 2 * n + 1;
    const double cxd = s.cxf, cyd = s.cyf;
    FillReach(f, s, maxDist);
    // Ray t's circle taps, up to the largest reach of the windows that hold the ray
    // (ang from t - n + 1 to t + n), zero beyond.
    auto FillRay = [&](int32_t t) {
        uint64_t* taps = g_rayTaps[(t + n) % slots];
        int32_t reach = 0;
        for (int32_t a = std::max(0, t - n + 1); a <= std::min(kAngles - 1, t + n); ++a)
            reach = std::max(reach, g_reach[a]);
        // A ray's taps lie in as many rows: their lines are requested before they are read.
        for (int32_t d = 0; d <= reach; ++d) {
            const int32_t i = CircleIndex(in, t, static_cast<float>(d), cxd, cyd);
            g_lineIndex[d] = i;
            __builtin_prefetch(in.in + static_cast<int64_t>(i) * 4, 0, 2);
        }
        for (int32_t d = 0; d <= reach; ++d) taps[d] = in.Packed(g_lineIndex[d]);
        for (int32_t d = reach + 1; d <= maxDist; ++d) taps[d] = 0;
        return taps;
    };
    if constexpr (kCircle) {
        for (int32_t d = 0; d <= maxDist; ++d) g_circleWindow[d] = 0;
        for (int32_t t = -n; t < n; ++t) {
            const uint64_t* taps = FillRay(t);
            for (int32_t d = 0; d <= maxDist; ++d) g_circleWindow[d] += taps[d];
        }
    }
    for (int32_t ang = 0; ang < kAngles; ++ang) {
        uint64_t* row = g_polarSums[ang];
        const int32_t reach = g_reach[ang];
        if constexpr (kCircle) {
            for (int32_t d = 0; d <= reach; ++d) row[d] = g_circleWindow[d];
            // Slide to ang + 1: ray ang + n in, ray ang - n out.
            if (ang + 1 < kAngles) {
                const uint64_t* taps = FillRay(ang + n);
                const uint64_t* old = g_rayTaps[ang % slots];
                for (int32_t d = 0; d <= maxDist; ++d) g_circleWindow[d] += taps[d] - old[d];
            }
        }
        if constexpr (kRay) {
            // g_line[k] = the tap at r = k - n, for r = -n .. reach + n - 1.
            const int32_t cc = g_rayCos[ang], sc = g_raySin[ang];
            for (int32_t k = 0; k < reach + 2 * n; ++k) {
                const int32_t r = k - n;
                const int32_t i = in.Index(s.cx + r * cc / 512, s.cy + r * sc / 512);
                g_lineIndex[k] = i;
                __builtin_prefetch(in.in + static_cast<int64_t>(i) * 4, 0, 2);
            }
            for (int32_t k = 0; k < reach + 2 * n; ++k) g_line[k] = in.Packed(g_lineIndex[k]);
            uint64_t sum = 0;
            for (int32_t k = 0; k < 2 * n; ++k) sum += g_line[k];
            for (int32_t dist = 0;; ++dist) {
                if constexpr (kCircle)
                    row[dist] += sum;
                else
                    row[dist] = sum;
                if (dist == reach) break;
                sum += g_line[dist + 2 * n] - g_line[dist];
            }
        }
    }
    // The sum of a pixel past its step's reach, tap by tap.
    auto DirectTaps = [&](int32_t ang, int32_t dist) __attribute__((noinline)) {
        uint64_t sum = 0;
        for (int32_t j = -n; j < n; ++j) {
            if constexpr (kRay) {
                const int32_t r = dist + j;
                sum += in.Packed(in.Index(s.cx + r * g_rayCos[ang] / 512, s.cy + r * g_raySin[ang] / 512));
            }
            if constexpr (kCircle) sum += in.Packed(CircleIndex(in, ang + j, static_cast<float>(dist), cxd, cyd));
        }
        return sum;
    };
    ForEachRowPairSteps(f, s, [&](int32_t y, const int32_t* left, const int32_t* right, int) {
        uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
        const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
        const bool inside = rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes;
        // Left of the middle |dx| falls, from it on |dx| rises.
        auto Result = [&](int32_t x, int32_t a, const int32_t* angs, vl::Pixel p) {
            const int32_t ang = angs[a], dist = g_distStep[a];
            const uint64_t taps = dist <= g_reach[ang] ? g_polarSums[ang][dist] : DirectTaps(ang, dist);
            g_rowResult[x] = static_cast<uint32_t>(g_quotient[p.r + LaneR(taps)]) << 8 |
                             static_cast<uint32_t>(g_quotient[p.g + LaneG(taps)]) << 16 |
                             static_cast<uint32_t>(g_quotient[p.b + LaneB(taps)]) << 24;
        };
        const int32_t split = std::min(s.cx, f.cols);
        if (!inside) {
            for (int32_t x = 0; x < f.cols; ++x) {
                const vl::Pixel p = vl::ReadInput(f, x, y);
                Result(x, x < split ? s.cx - x : x - s.cx, x < split ? left : right, p);
                const uint32_t v = g_rowResult[x];
                Store(outRow + 4 * x, p, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
            }
            return;
        }
        const uint8_t* inRow = f.in + rowStart;
        auto At = [&](int32_t x) {
            const uint8_t* q = inRow + 4 * x;
            return vl::Pixel{q[0], q[1], q[2], q[3]};
        };
        // The table entries come from all over the table: each is requested some pixels ahead.
        constexpr int32_t kAhead = 16;
        auto Fetch = [&](int32_t a, const int32_t* angs) { __builtin_prefetch(&g_polarSums[angs[a]][g_distStep[a]]); };
        for (int32_t x = 0; x < split; ++x) {
            if (x + kAhead < split) Fetch(s.cx - x - kAhead, left);
            Result(x, s.cx - x, left, At(x));
        }
        for (int32_t x = split; x < f.cols; ++x) {
            if (x + kAhead < f.cols) Fetch(x + kAhead - s.cx, right);
            Result(x, x - s.cx, right, At(x));
        }
        int32_t x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= f.cols; x += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inRow + 4 * x));
            const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g_rowResult + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + 4 * x), vl::MixFour(p, r));
        }
#endif
        for (; x < f.cols; ++x) {
            const uint32_t v = g_rowResult[x];
            Store(outRow + 4 * x, At(x), (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
        }
    });
}

// A popup value no choice names (a damaged project) matches no mode: the pixel passes
// through the alpha mix unchanged in colour.
void RenderPassThrough(const vl::Frame& frame) {
    vl::ForEachPixel(frame, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) { Store(out, p, p.r, p.g, p.b); });
}

// Fills the accumulator table for the divisor of this frame, up to the largest sum
// the frame's steps can reach.
void FillQuotients(double divisor, int32_t taps) {
    const int32_t top = 255 * (1 + 4 * taps);
    for (int32_t v = 0; v <= top; ++v)
        g_quotient[v] = static_cast<uint8_t>(vl::Clamp255(ToInt(static_cast<float>(v / divisor))));
}

// The tables depend on nothing of the frame: filled on the first polar blur.
void FillTrig() {
    static bool filled = false;
    if (filled) return;
    filled = true;
    for (int32_t k = 0; k < kTrigCount; ++k) {
        const float t = static_cast<float>(k + kTrigLo);
        g_cos[k] = vl::Cos1024(t);
        g_sin[k] = vl::Sin1024(t);
        g_unit[k] = Unit{g_cos[k] / 512.0, g_sin[k] / 512.0};
    }
    for (int32_t a = 0; a < kAngles; ++a) {
        g_rayCos[a] = ToInt(CosAt(a));
        g_raySin[a] = ToInt(SinAt(a));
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

void RenderInstance(EffectInstance&, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame frame = vl::MakeFrame(params, output);
    const int16_t mode = vl::ModeIndex(params[1]);

    Setup s;
    s.in.in = frame.in;
    s.in.bytes = frame.inBytes;
    s.in.w = frame.inRowPixels;
    s.in.end = WrapMul(frame.inRowPixels, frame.height);
    s.in.last = WrapMul(WrapSub(frame.height, 1), frame.inRowPixels);
    s.in.h = frame.height;
    const float I = static_cast<float>(params[2]->u.fs_d.value);
    s.intensity = I;
    s.cx = output->width / 2;
    s.cy = output->height / 2;
    s.cxf = static_cast<float>(s.cx);
    s.cyf = static_cast<float>(s.cy);
    // k runs while k < I: ceil(I) steps for a positive I, none for 0, a negative or NaN.
    s.steps = I > 0 ? (I >= kMaxSteps ? kMaxSteps : static_cast<int32_t>(std::ceil(I))) : 0;
    const int32_t n = ToInt(I);
    s.taps = n < 0 ? 0 : (n > kMaxSteps ? kMaxSteps : n);
    const float S = static_cast<float>((mode == kSquareBlur || mode == kOutburstBlur ? 4.0 : 2.0) * I);

    const bool whole = s.in.Whole();
    const bool polarTables = PolarTablesFit(frame, s);
#if defined(VL_HAS_AVX2)
    g_avx2 = vl::CpuHasAvx2();
#endif
    switch (mode) {
        case kRadialShift:
#if defined(__SSE2__)
            if (DirectionPathFits(frame, s)) return RenderPolarShiftByDirection<kRadialShift>(frame, s);
#endif
            if (!polarTables) return RenderShift<kRadialShift>(frame, s);
            return whole ? RenderPolarShiftRows<kRadialShift, true>(frame, s)
                         : RenderPolarShiftRows<kRadialShift, false>(frame, s);
        case kZoomShift:
#if defined(__SSE2__)
            if (DirectionPathFits(frame, s)) return RenderPolarShiftByDirection<kZoomShift>(frame, s);
#endif
            if (!polarTables) return RenderShift<kZoomShift>(frame, s);
            return whole ? RenderPolarShiftRows<kZoomShift, true>(frame, s)
                         : RenderPolarShiftRows<kZoomShift, false>(frame, s);
        case kLsdShift:
#if defined(__SSE2__)
            if (DirectionPathFits(frame, s)) return RenderPolarShiftByDirection<kLsdShift>(frame, s);
#endif
            if (!polarTables) return RenderShift<kLsdShift>(frame, s);
            return whole ? RenderPolarShiftRows<kLsdShift, true>(frame, s)
                         : RenderPolarShiftRows<kLsdShift, false>(frame, s);
        case kMaxShift:
            for (int v = 0; v < 256; ++v)
                s.maxShift[v] = static_cast<uint8_t>(vl::Clamp255(ToInt(static_cast<float>(v - static_cast<double>(I)))));
            if (frame.cols > kMaxTable) return RenderShift<kMaxShift>(frame, s);
            return whole ? RenderAxisShiftRows<kMaxShift, true>(frame, s)
                         : RenderAxisShiftRows<kMaxShift, false>(frame, s);
        case kCrossShift:
            if (frame.cols > kMaxTable) return RenderShift<kCrossShift>(frame, s);
            return whole ? RenderAxisShiftRows<kCrossShift, true>(frame, s)
                         : RenderAxisShiftRows<kCrossShift, false>(frame, s);
        default: break;
    }
    if (mode >= kHorizontalBlur && mode <= kSquareBlur) {
        FillQuotients(S, s.steps);
        const bool direct = frame.cols > kMaxColumns;
        if (whole && !direct) {
            switch (mode) {
                case kHorizontalBlur: return RenderLineBlurPacked<kHorizontalBlur>(frame, s);
                case kVerticalBlur: return RenderLineBlurPacked<kVerticalBlur>(frame, s);
                default: return RenderLineBlurPacked<kSquareBlur>(frame, s);
            }
        }
        switch (mode) {
            case kHorizontalBlur: return RenderLineBlur<kHorizontalBlur>(frame, s);
            case kVerticalBlur:
                return direct ? RenderLineBlurDirect<kVerticalBlur>(frame, s) : RenderLineBlur<kVerticalBlur>(frame, s);
            default:
                return direct ? RenderLineBlurDirect<kSquareBlur>(frame, s) : RenderLineBlur<kSquareBlur>(frame, s);
        }
    }
    if (mode >= kRadialBlur && mode <= kOutburstBlur) {
        FillQuotients(static_cast<double>(S) + 1.0, s.taps);
        FillTrig();
        if (s.taps == 0) {
            // No taps: the pixel over the divisor.
            return vl::ForEachPixel(frame, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) {
                Store(out, p, g_quotient[p.r], g_quotient[p.g], g_quotient[p.b]);
            });
        }
        const int32_t maxDist = polarTables && g_angSteps.Prepare() ? MaxDist(frame, s) : kMaxRingDist + 1;
        if (whole && maxDist <= kMaxRing) {
            switch (mode) {
                case kRadialBlur: return RenderPolarBlurTables<kRadialBlur>(frame, s, maxDist);
                case kZoomBlur: return RenderPolarBlurTables<kZoomBlur>(frame, s, maxDist);
                default: return RenderPolarBlurTables<kOutburstBlur>(frame, s, maxDist);
            }
        }
        if (maxDist <= kMaxRingDist) {
            switch (mode) {
                case kRadialBlur:
                    return whole ? RenderPolarBlurSliding<kRadialBlur, true>(frame, s, maxDist)
                                 : RenderPolarBlurSliding<kRadialBlur, false>(frame, s, maxDist);
                case kZoomBlur:
                    return whole ? RenderPolarBlurSliding<kZoomBlur, true>(frame, s, maxDist)
                                 : RenderPolarBlurSliding<kZoomBlur, false>(frame, s, maxDist);
                default:
                    return whole ? RenderPolarBlurSliding<kOutburstBlur, true>(frame, s, maxDist)
                                 : RenderPolarBlurSliding<kOutburstBlur, false>(frame, s, maxDist);
            }
        }
        switch (mode) {
            case kRadialBlur: return RenderPolarBlur<kRadialBlur>(frame, s);
            case kZoomBlur: return RenderPolarBlur<kZoomBlur>(frame, s);
            default: return RenderPolarBlur<kOutburstBlur>(frame, s);
        }
    }
    RenderPassThrough(frame);
}
