// "Smokel" evaluated plainly: every pixel, every channel, every tap read one by one
// through the clamped linear sample, with no tables and no running sums. The fast
// Render must produce the same bytes.
#include <cmath>

#include "effect.h"
#include "frame.h"
#include "smokel.h"

namespace {

using vl::ToInt;
using vl::WrapAdd;
using vl::WrapMul;
using vl::WrapSub;

using namespace smokel;

struct Values : Setup {
    vl::Frame f;
};

int32_t Sample(const Values& v, int32_t px, int32_t py, int c) { return vl::Sample(v.f, px, py, c); }

int32_t Polar(const Values& v, float a, float r, int c) {
    const double radians = static_cast<double>(a) * vl::kPi314 / 180.0;
    const int32_t px = WrapAdd(ToInt(std::cos(radians) * r), v.cx);
    const int32_t py = WrapAdd(ToInt(std::sin(radians) * r), v.cy);
    return Sample(v, px, py, c);
}

// The channel result of mode m for channel c (1 red, 2 green, 3 blue) of pixel (x, y).
float Channel(const Values& v, int32_t x, int32_t y, int c, int32_t C0) {
    const float I = v.intensity;
    const int32_t dx = WrapSub(x, v.cx), dy = WrapSub(y, v.cy);
    const int32_t dd = WrapAdd(WrapMul(dx, dx), WrapMul(dy, dy));
    const double theta = vl::PointAngle(static_cast<float>(x), static_cast<float>(y), v.cxf, v.cyf);
    const double d = std::sqrt(static_cast<double>(dd));
    switch (v.mode) {
        case kRadialShift: {
            const float ap = static_cast<float>(theta + I), am = static_cast<float>(theta - I);
            const float r = static_cast<float>(d);
            return static_cast<float>((C0 + Polar(v, ap, r, c) + Polar(v, am, r, c)) / 3);
        }
        case kZoomShift: {
            const float a = static_cast<float>(theta);
            const float rp = static_cast<float>(d + I), rm = static_cast<float>(d - I);
            return static_cast<float>((C0 + Polar(v, a, rp, c) + Polar(v, a, rm, c)) / 3);
        }
        case kMaxShift:
        case kCrossShift: {
            const int32_t xp = ToInt(x + static_cast<double>(I)), xm = ToInt(x - static_cast<double>(I));
            const int32_t yp = ToInt(y + static_cast<double>(I)), ym = ToInt(y - static_cast<double>(I));
            if (v.mode == kMaxShift) {
                int32_t M = C0;
                const int32_t taps[4] = {Sample(v, xp, y, c), Sample(v, x, yp, c), Sample(v, x, ym, c),
                                         Sample(v, xm, y, c)};
                for (int32_t t : taps)
                    if (t > M) M = t;
                return static_cast<float>(M - static_cast<double>(I));
            }
            return static_cast<float>(
                (C0 + Sample(v, xp, yp, c) + Sample(v, xm, ym, c) + Sample(v, xp, ym, c) + Sample(v, xm, yp, c)) /
                5);
        }
        case kLsdShift: {
            const float ap = static_cast<float>(theta + I), am = static_cast<float>(theta - I);
            const float rp = static_cast<float>(d + I), rm = static_cast<float>(d - I);
            return static_cast<float>(
                (C0 + Polar(v, ap, rp, c) + Polar(v, am, rm, c) + Polar(v, ap, rm, c) + Polar(v, am, rp, c)) / 5);
        }
        case kHorizontalBlur:
        case kVerticalBlur:
        case kSquareBlur: {
            const bool columns = v.mode == kVerticalBlur || v.mode == kSquareBlur;
            const bool rows = v.mode == kHorizontalBlur || v.mode == kSquareBlur;
            int32_t s = C0;
            for (int32_t k = 0; k < v.steps; ++k) {
                if (columns) s += Sample(v, x, WrapAdd(y, k), c) + Sample(v, x, WrapSub(y, k), c);
                if (rows) s += Sample(v, WrapAdd(x, k), y, c) + Sample(v, WrapSub(x, k), y, c);
            }
            return static_cast<float>(s / v.lineDivisor);
        }
        case kRadialBlur:
        case kZoomBlur:
        case kOutburstBlur: {
            const bool ray = v.mode == kZoomBlur || v.mode == kOutburstBlur;
            const bool circle = v.mode == kRadialBlur || v.mode == kOutburstBlur;
            const int32_t dist = ToInt(d);
            const int32_t ang = ToInt(theta * kAngSteps / 360.0);
            const int32_t Cc = ToInt(vl::Cos1024(static_cast<float>(ang)));
            const int32_t Sc = ToInt(vl::Sin1024(static_cast<float>(ang)));
            const int32_t n = v.taps;  // 0 leaves j = -n .. n - 1 empty
            int32_t s = C0;
            for (int32_t j = -n; j < n; ++j) {
                if (ray) {
                    const int32_t px = v.cx + (dist + j) * Cc / kTrigScale;
                    const int32_t py = v.cy + (dist + j) * Sc / kTrigScale;
                    s += Sample(v, px, py, c);
                }
                if (circle) {
                    const int32_t px = ToInt(vl::Cos1024(static_cast<float>(ang + j)) * static_cast<float>(dist) /
                                                 kTrigScale +
                                             v.cxf);
                    const int32_t py = ToInt(vl::Sin1024(static_cast<float>(ang + j)) * static_cast<float>(dist) /
                                                 kTrigScale +
                                             v.cyf);
                    s += Sample(v, px, py, c);
                }
            }
            return static_cast<float>(s / v.polarDivisor);
        }
        default:
            return static_cast<float>(C0);  // no such mode: colour unchanged
    }
}

}  // namespace

void RenderPlain(vl::Generator&, PF_ParamDef* params[], PF_LayerDef* output) {
    Values v;
    static_cast<Setup&>(v) = ReadSetup(params, output);
    v.f = vl::MakeFrame(params, output);

    for (int32_t y = 0; y < v.f.height; ++y)
        for (int32_t x = 0; x < v.f.cols; ++x) {
            const vl::Pixel p = vl::ReadInput(v.f, x, y);
            const int32_t in[3] = {p.r, p.g, p.b};
            uint8_t* out = vl::OutputPixel(v.f, x, y);
            out[0] = static_cast<uint8_t>(p.a);
            for (int c = 1; c <= 3; ++c) {
                const int32_t value = vl::Clamp255(ToInt(Channel(v, x, y, c, in[c - 1])));
                out[c] = static_cast<uint8_t>(value * p.a / 255 + (255 - p.a) * in[c - 1] / 255);
            }
        }
}
