// "Grid" evaluated plainly, pixel by pixel and channel by channel, with nothing
// hoisted or tabled: the yardstick the fast routine is held against.
#include <cmath>

#include "effect.h"
#include "frame.h"

namespace {

// v minus v truncated toward zero.
double Frac(double v) { return v - std::trunc(v); }

}  // namespace

void RenderPlain(vl::Generator&, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame f = vl::MakeFrame(params, output);
    const int16_t mode = static_cast<int16_t>(params[1]->u.pd.value);
    const float cx = static_cast<float>(params[2]->u.td.x_value / 65536.0);
    const float cy = static_cast<float>(params[2]->u.td.y_value / 65536.0);
    const float gridSize = static_cast<float>(params[3]->u.fs_d.value);
    const float xShift = static_cast<float>(params[4]->u.fs_d.value);
    const float yShift = static_cast<float>(params[5]->u.fs_d.value);
    const float amount = static_cast<float>(params[6]->u.fs_d.value);
    const float brightness = static_cast<float>(params[7]->u.fs_d.value);
    const bool web = static_cast<int16_t>(params[8]->u.bd.value) != 0;
    const bool invert = static_cast<int16_t>(params[9]->u.bd.value) != 0;
    const int32_t width = output->width, height = output->height;

    const float S = static_cast<float>(vl::MapRange(gridSize, 0, 255, 0, static_cast<float>(width)));
    const int32_t hw = width / 2, hh = height / 2;
    const float D = static_cast<float>(
        std::sqrt(static_cast<double>(vl::WrapAdd(vl::WrapMul(hw, hw), vl::WrapMul(hh, hh)))));
    float E = 0, G = 0;
    if (mode == 1) {
        E = static_cast<float>(vl::MapRange(brightness, -127, 128, 386, 128));
        G = static_cast<float>(vl::MapRange(amount, 0, 255, 0, 1024));
    } else if (mode == 2) {
        E = brightness;
    } else if (mode == 3) {
        E = static_cast<float>(vl::MapRange(brightness, -127, 128, 255, 0));
    }

    for (int32_t y = 0; y < f.height; ++y) {
        for (int32_t x = 0; x < f.cols; ++x) {
            const vl::Pixel p = vl::ReadInput(f, x, y);
            float a, b;
            if (!web) {
                a = static_cast<float>(S * Frac(x / static_cast<double>(S)));
                b = static_cast<float>(S * Frac(y / static_cast<double>(S)));
            } else {
                const float theta = static_cast<float>(vl::PointAngle(float(x), float(y), cx, cy));
                const float t = static_cast<float>(theta * 1024.0 / 360.0 + 512.0);
                a = static_cast<float>(S * Frac(t / static_cast<double>(S)));
                const double r = std::sqrt((x - static_cast<double>(cx)) * (x - static_cast<double>(cx)) +
                                           (y - static_cast<double>(cy)) * (y - static_cast<double>(cy)));
                b = static_cast<float>(S * Frac(r / S));
            }
            const int in[3] = {p.r, p.g, p.b};
            int value[3];
            for (int c = 0; c < 3; ++c) {
                const int V = in[c];
                if (mode == 1) {
                    const float mx = static_cast<float>(vl::MapRange(xShift, 0, 255, 0, S));
                    const float my = static_cast<float>(vl::MapRange(yShift, 0, 255, 0, S));
                    float s = static_cast<float>(
                        255.0 - std::sqrt((static_cast<double>(a) - mx) * (static_cast<double>(a) - mx) +
                                          (static_cast<double>(b) - my) * (static_cast<double>(b) - my)) *
                                    G / D);
                    if (invert) s = static_cast<float>(255.0 - s + 128.0);
                    float v;
                    if (s < 0)
                        v = static_cast<float>(static_cast<double>(V) - E);
                    else
                        v = static_cast<float>(static_cast<double>(V) + s - E);
                    value[c] = vl::ToInt(v);
                } else if (mode == 2 || mode == 3) {
                    float m1 = static_cast<float>(vl::MapRange(a, 0, S, 0, xShift));
                    float m2 = static_cast<float>(vl::MapRange(b, 0, S, 0, yShift));
                    if (invert) {
                        m1 = static_cast<float>(std::fabs(static_cast<double>(xShift) - m1));
                        m2 = static_cast<float>(std::fabs(static_cast<double>(yShift) - m2));
                    }
                    const float w = static_cast<float>(255.0 / amount);
                    value[c] = vl::ToInt((V - (static_cast<double>(m1) + m2) / 2) * 255.0 / amount +
                                         V * (1.0 - w) + E);
                } else {
                    value[c] = V;
                }
            }
            uint8_t* out = vl::OutputPixel(f, x, y);
            out[0] = static_cast<uint8_t>(p.a);
            for (int c = 0; c < 3; ++c)
                out[1 + c] = static_cast<uint8_t>(vl::Clamp255(value[c]) * p.a / 255 + (255 - p.a) * in[c] / 255);
        }
    }
}
