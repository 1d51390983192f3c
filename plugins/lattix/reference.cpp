// "Grid" evaluated plainly, pixel by pixel and channel by channel, with nothing
// hoisted or tabled beyond the per-frame values: the yardstick the fast routine is held
// against.
#include <cmath>

#include "effect.h"
#include "frame.h"
#include "lattix.h"

namespace {

using namespace lattix;

// v minus v truncated toward zero.
double Frac(double v) { return v - std::trunc(v); }

}  // namespace

void RenderPlain(vl::Generator&, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame f = vl::MakeFrame(params, output);
    const Setup s = ReadSetup(params, output);
    const float S = s.cell, D = s.halfDiagonal, E = s.bright, G = s.spot;

    for (int32_t y = 0; y < f.height; ++y) {
        for (int32_t x = 0; x < f.cols; ++x) {
            const vl::Pixel p = vl::ReadInput(f, x, y);
            float a, b;
            if (!s.web) {
                a = static_cast<float>(S * Frac(x / static_cast<double>(S)));
                b = static_cast<float>(S * Frac(y / static_cast<double>(S)));
            } else {
                const float theta = static_cast<float>(vl::PointAngle(float(x), float(y), s.cx, s.cy));
                const float t = static_cast<float>(theta * 1024.0 / 360.0 + 512.0);
                a = static_cast<float>(S * Frac(t / static_cast<double>(S)));
                const double r = std::sqrt((x - static_cast<double>(s.cx)) * (x - static_cast<double>(s.cx)) +
                                           (y - static_cast<double>(s.cy)) * (y - static_cast<double>(s.cy)));
                b = static_cast<float>(S * Frac(r / S));
            }
            const int in[3] = {p.r, p.g, p.b};
            int value[3];
            for (int c = 0; c < 3; ++c) {
                const int V = in[c];
                if (s.mode == kBubble) {
                    const float mx = s.spotX, my = s.spotY;
                    float sp = static_cast<float>(
                        255.0 - std::sqrt((static_cast<double>(a) - mx) * (static_cast<double>(a) - mx) +
                                          (static_cast<double>(b) - my) * (static_cast<double>(b) - my)) *
                                    G / D);
                    if (s.invert) sp = static_cast<float>(255.0 - sp + 128.0);
                    float v;
                    if (sp < 0)
                        v = static_cast<float>(static_cast<double>(V) - E);
                    else
                        v = static_cast<float>(static_cast<double>(V) + sp - E);
                    value[c] = vl::ToInt(v);
                } else if (s.mode == kShine || s.mode == kToaster) {
                    float m1 = static_cast<float>(vl::MapRange(a, 0, S, 0, s.xShift));
                    float m2 = static_cast<float>(vl::MapRange(b, 0, S, 0, s.yShift));
                    if (s.invert) {
                        m1 = static_cast<float>(std::fabs(static_cast<double>(s.xShift) - m1));
                        m2 = static_cast<float>(std::fabs(static_cast<double>(s.yShift) - m2));
                    }
                    const float w = s.rampWeight;
                    value[c] = vl::ToInt((V - (static_cast<double>(m1) + m2) / 2) * 255.0 / s.amount +
                                         V * (1.0 - w) + E);
                } else {
                    value[c] = V;
                }
            }
            uint8_t* out = vl::OutputPixel(f, x, y);
            out[0] = static_cast<uint8_t>(p.a);
            for (int c = 0; c < 3; ++c) out[1 + c] = vl::AlphaMix(value[c], p.a, in[c]);
        }
    }
}
