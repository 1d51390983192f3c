// "Smokel" evaluated plainly: every pixel, every channel, every tap read one by one
// through the clamped linear sample, with no tables and no running sums. The fast
// Render must produce the same bytes.
#include <cmath>

#include "effect.h"
#include "frame.h"

namespace {

using vl::ToInt;
using vl::WrapAdd;
using vl::WrapMul;
using vl::WrapSub;

// Steps per direction of the blurs, as in the fast routine: the largest valid Intensity.
constexpr int32_t kMaxSteps = 32;

struct Values {
    vl::Frame f;
    int m;
    float I;
    int32_t cx, cy;
    float S;
};

int32_t Sample(const Values& v, int32_t px, int32_t py, int c) { return vl::Sample(v.f, px, py, c); }

int32_t Polar(const Values& v, float a, float r, int c) {
    const int32_t px = WrapAdd(ToInt(std::cos(static_cast<double>(a) * 3.14 / 180.0) * r), v.cx);
    const int32_t py = WrapAdd(ToInt(std::sin(static_cast<double>(a) * 3.14 / 180.0) * r), v.cy);
    return Sample(v, px, py, c);
}

// The channel result of mode m for channel c (1 red, 2 green, 3 blue) of pixel (x, y).
float Channel(const Values& v, int32_t x, int32_t y, int c, int32_t C0) {
    const float I = v.I;
    const int32_t dx = WrapSub(x, v.cx), dy = WrapSub(y, v.cy);
    const int32_t dd = WrapAdd(WrapMul(dx, dx), WrapMul(dy, dy));
    const double theta = vl::PointAngle(static_cast<float>(x), static_cast<float>(y), static_cast<float>(v.cx),
                                        static_cast<float>(v.cy));
    const double d = std::sqrt(static_cast<double>(dd));
    switch (v.m) {
        case 0: {
            const float ap = static_cast<float>(theta + I), am = static_cast<float>(theta - I);
            const float r = static_cast<float>(d);
            return static_cast<float>((C0 + Polar(v, ap, r, c) + Polar(v, am, r, c)) / 3);
        }
        case 1: {
            const float a = static_cast<float>(theta);
            const float rp = static_cast<float>(d + I), rm = static_cast<float>(d - I);
            return static_cast<float>((C0 + Polar(v, a, rp, c) + Polar(v, a, rm, c)) / 3);
        }
        case 2:
        case 3: {
            const int32_t xp = ToInt(x + static_cast<double>(I)), xm = ToInt(x - static_cast<double>(I));
            const int32_t yp = ToInt(y + static_cast<double>(I)), ym = ToInt(y - static_cast<double>(I));
            if (v.m == 2) {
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
        case 4: {
            const float ap = static_cast<float>(theta + I), am = static_cast<float>(theta - I);
            const float rp = static_cast<float>(d + I), rm = static_cast<float>(d - I);
            return static_cast<float>(
                (C0 + Polar(v, ap, rp, c) + Polar(v, am, rm, c) + Polar(v, ap, rm, c) + Polar(v, am, rp, c)) / 5);
        }
        case 5:
        case 6:
        case 7: {
            int32_t s = C0;
            for (int32_t k = 0; k < I && k < kMaxSteps; ++k) {
                if (v.m == 6 || v.m == 7) s += Sample(v, x, WrapAdd(y, k), c) + Sample(v, x, WrapSub(y, k), c);
                if (v.m == 5 || v.m == 7) s += Sample(v, WrapAdd(x, k), y, c) + Sample(v, WrapSub(x, k), y, c);
            }
            return static_cast<float>(s / static_cast<double>(v.S));
        }
        case 8:
        case 9:
        case 10: {
            const int32_t dist = ToInt(d);
            const int32_t ang = ToInt(theta * 1024.0 / 360.0);
            const int32_t Cc = ToInt(vl::Cos1024(static_cast<float>(ang)));
            const int32_t Sc = ToInt(vl::Sin1024(static_cast<float>(ang)));
            int32_t n = ToInt(I);
            if (n > kMaxSteps) n = kMaxSteps;
            if (n < 0) n = 0;  // j = -n .. n - 1 is empty
            int32_t s = C0;
            for (int32_t j = -n; j < n; ++j) {
                if (v.m == 9 || v.m == 10) {
                    const int32_t px = v.cx + (dist + j) * Cc / 512;
                    const int32_t py = v.cy + (dist + j) * Sc / 512;
                    s += Sample(v, px, py, c);
                }
                if (v.m == 8 || v.m == 10) {
                    const int32_t px = ToInt(vl::Cos1024(static_cast<float>(ang + j)) * static_cast<float>(dist) /
                                                 512.0 +
                                             static_cast<float>(v.cx));
                    const int32_t py = ToInt(vl::Sin1024(static_cast<float>(ang + j)) * static_cast<float>(dist) /
                                                 512.0 +
                                             static_cast<float>(v.cy));
                    s += Sample(v, px, py, c);
                }
            }
            return static_cast<float>(s / (static_cast<double>(v.S) + 1.0));
        }
        default:
            return static_cast<float>(C0);  // no such mode: colour unchanged
    }
}

}  // namespace

void RenderPlain(vl::Generator&, PF_ParamDef* params[], PF_LayerDef* output) {
    Values v;
    v.f = vl::MakeFrame(params, output);
    v.m = vl::ModeIndex(params[1]);
    v.I = static_cast<float>(params[2]->u.fs_d.value);
    v.cx = output->width / 2;
    v.cy = output->height / 2;
    v.S = static_cast<float>((v.m == 7 || v.m == 10 ? 4.0 : 2.0) * v.I);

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
