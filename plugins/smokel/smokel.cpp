// "Smokel": five shifts and six blurs about the frame middle and along rows and
// columns, all driven by one Intensity and mixed back with the source by its alpha.
// Every displaced read goes through one clamped linear index over the input.
#include <algorithm>
#include <cmath>

#include "effect.h"
#include "frame.h"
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

// A popup value no choice names (a damaged project) matches no mode: the pixel passes
// through the alpha mix unchanged in colour.
constexpr int kPassThrough = -1;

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
};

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

inline void Store(uint8_t* out, const vl::Pixel& p, int32_t r, int32_t g, int32_t b) {
    vl::StorePixel(out, p.a, vl::AlphaMix(r, p.a, p.r), vl::AlphaMix(g, p.a, p.g), vl::AlphaMix(b, p.a, p.b));
}

inline void StoreSum(uint8_t* out, const vl::Pixel& p, const int32_t s[3]) {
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

void FillTrig() {
    for (int32_t k = 0; k < kTrigCount; ++k) {
        const float t = static_cast<float>(k + kTrigLo);
        g_cos[k] = vl::Cos1024(t);
        g_sin[k] = vl::Sin1024(t);
    }
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, kParams);
}

void Render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame frame = vl::MakeFrame(params, output);
    const int16_t mode = vl::ModeIndex(params[1]);

    Setup s;
    s.in.in = frame.in;
    s.in.bytes = frame.inBytes;
    s.in.w = frame.inRowPixels;
    s.in.end = WrapMul(frame.inRowPixels, frame.height);
    s.in.last = WrapMul(WrapSub(frame.height, 1), frame.inRowPixels);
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

    switch (mode) {
        case kRadialShift: return RenderShift<kRadialShift>(frame, s);
        case kZoomShift: return RenderShift<kZoomShift>(frame, s);
        case kMaxShift:
            for (int v = 0; v < 256; ++v)
                s.maxShift[v] = static_cast<uint8_t>(vl::Clamp255(ToInt(static_cast<float>(v - static_cast<double>(I)))));
            return RenderShift<kMaxShift>(frame, s);
        case kCrossShift: return RenderShift<kCrossShift>(frame, s);
        case kLsdShift: return RenderShift<kLsdShift>(frame, s);
        default: break;
    }
    if (mode >= kHorizontalBlur && mode <= kSquareBlur) {
        FillQuotients(S, s.steps);
        const bool direct = frame.cols > kMaxColumns;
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
        switch (mode) {
            case kRadialBlur: return RenderPolarBlur<kRadialBlur>(frame, s);
            case kZoomBlur: return RenderPolarBlur<kZoomBlur>(frame, s);
            default: return RenderPolarBlur<kOutburstBlur>(frame, s);
        }
    }
    RenderPassThrough(frame);
}
