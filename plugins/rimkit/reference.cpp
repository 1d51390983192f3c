// "Edge Tool", evaluated the plain way: every value of every pixel computed from the
// parameters in the order the formulas give them, with nothing hoisted or tabled.
// The fast Render must match this byte for byte.
#include <cmath>

#include "effect.h"
#include "frame.h"
#include "generator.h"

namespace {
vl::Generator* g_generator = nullptr;
}  // namespace

namespace {

using vl::MapRange;
using vl::SafeDiv;
using vl::SafeMod;
using vl::ToInt;
using vl::WrapAdd;
using vl::WrapMul;
using vl::WrapSub;

// |v| by test and negation: a NaN passes through.
double Abs(double v) { return v < 0 ? -v : v; }

struct Values {
    int16_t m, cx, cy;
    int32_t X, Y, I, F3, F4, Wd, Ht;
    bool circular, invert;
    float Kr, Kg, Kb;
    int32_t W, H, hw, hh;
};

// Stripe value V folded by "3 Factor" and mapped onto one sine period by "4 Factor".
double Band(const Values& v, double V) {
    return vl::Sin1024(static_cast<float>(MapRange(static_cast<float>(SafeMod(ToInt(V), v.F3)), 0,
                                                   static_cast<float>(v.F4), 0, 512)));
}

}  // namespace

void RenderPlain(vl::Generator& generator, PF_ParamDef* params[], PF_LayerDef* output) {
    g_generator = &generator;
    const vl::Frame frame = vl::MakeFrame(params, output);
    auto slider = [&](int index) { return ToInt(static_cast<float>(params[index]->u.fs_d.value)); };

    Values v;
    v.m = vl::ModeIndex(params[1]);
    v.cx = static_cast<int16_t>(params[2]->u.td.x_value >> 16);
    v.cy = static_cast<int16_t>(params[2]->u.td.y_value >> 16);
    v.X = slider(3);
    v.Y = slider(4);
    v.I = slider(5);
    v.F3 = slider(6);
    v.F4 = slider(7);
    v.Wd = slider(8);
    v.Ht = slider(9);
    v.circular = static_cast<int16_t>(params[10]->u.bd.value) != 0;
    v.invert = static_cast<int16_t>(params[11]->u.bd.value) != 0;
    v.Kr = params[12]->u.cd.value.red;
    v.Kg = params[12]->u.cd.value.green;
    v.Kb = params[12]->u.cd.value.blue;
    v.W = output->width;
    v.H = output->height;
    v.hw = SafeDiv(v.W, 2);
    v.hh = SafeDiv(v.H, 2);

    const float q = static_cast<float>(MapRange(static_cast<float>(v.I), 1, 64, 64, 1));
    const float Bx = static_cast<float>(SafeDiv(v.X, 4));
    const float Cy = static_cast<float>(SafeDiv(v.Y, 8));
    const float Dx = static_cast<float>(SafeDiv(v.X, 8));
    const float P8 = static_cast<float>(WrapMul(WrapMul(4, v.X), v.X));
    const float Q8 = static_cast<float>(WrapMul(WrapMul(WrapMul(8, v.X), v.X), v.X));
    const float R8 = static_cast<float>(WrapMul(WrapMul(4, v.F3), v.F3));
    const float S8 = static_cast<float>(WrapMul(WrapMul(WrapMul(8, v.F3), v.F3), v.F3));
    const float mx = static_cast<float>(MapRange(static_cast<float>(v.Wd), 0, 511, static_cast<float>(v.W), 0));
    const float my = static_cast<float>(MapRange(static_cast<float>(v.Ht), 0, 511, static_cast<float>(v.W), 0));
    const double D = std::sqrt(static_cast<double>(WrapAdd(WrapMul(v.hw, v.hw), WrapMul(v.hh, v.hh))));
    const float rad = static_cast<float>(MapRange(static_cast<float>(v.Wd), 0, 511, 0, static_cast<float>(D / 2)));
    const int32_t ox = WrapSub(v.cx, v.hw);
    const int32_t oy = WrapSub(v.cy, v.hh);

    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.cols; ++x) {
            const vl::Pixel p = vl::ReadInput(frame, x, y);
            const float a0 = static_cast<float>(p.a), r0 = static_cast<float>(p.r),
                        g0 = static_cast<float>(p.g), b0 = static_cast<float>(p.b);

            const int32_t dxm = WrapSub(x, v.hw), dym = WrapSub(y, v.hh);
            const double rc =
                std::sqrt(static_cast<double>(WrapAdd(WrapMul(dxm, dxm), WrapMul(dym, dym))));
            const float theta = static_cast<float>(
                vl::PointAngle(static_cast<float>(x), static_cast<float>(y), v.cx, v.cy));

            float e = 0;
            bool named = true;
            switch (v.m) {
                case 0: {  // "Wave Edge"
                    float V;
                    if (v.F4 < 128)
                        V = static_cast<float>(Abs(vl::Cos1024(static_cast<float>(static_cast<double>(x) * Bx)) / 8 -
                                                   static_cast<double>(y) * Cy));
                    else
                        V = static_cast<float>(
                            Abs(static_cast<double>(static_cast<float>(static_cast<double>(x) * Dx)) -
                                vl::Cos1024(static_cast<float>(SafeDiv(WrapMul(y, v.Y), 4))) / 8));
                    e = static_cast<float>(Band(v, V) / q);
                    break;
                }
                case 1: {  // "Cutline Edge"
                    const float V = v.F4 < 128 ? static_cast<float>(static_cast<double>(y) * Cy)
                                               : static_cast<float>(static_cast<double>(x) * Dx);
                    e = static_cast<float>(Band(v, V) / q);
                    break;
                }
                case 2: {  // "Wonder Edge"
                    const float s1 = static_cast<float>(vl::Sin1024(static_cast<float>(WrapMul(v.X, x))) -
                                                        vl::Sin1024(static_cast<float>(WrapMul(v.Y, y))));
                    const float s2 = static_cast<float>(vl::Sin1024(static_cast<float>(rc * v.F3)));
                    const float s3 = static_cast<float>(vl::Sin1024(
                        static_cast<float>(static_cast<double>(theta) * (static_cast<double>(v.F4) * 1024 / 360))));
                    e = static_cast<float>(((static_cast<double>(s2) - s3 + s1) / q) * 2);
                    break;
                }
                case 3: {  // "Chopper Edge"
                    const double ax = std::sqrt(static_cast<double>(WrapMul(x, v.F3))) * v.X;
                    const double ay = std::sqrt(static_cast<double>(WrapMul(y, v.F4))) * v.Y;
                    e = static_cast<float>(
                        (vl::Sin1024(static_cast<float>(ax)) - vl::Sin1024(static_cast<float>(ay))) / q);
                    break;
                }
                case 4: {  // "Wobble Edge"
                    const float t = static_cast<float>(vl::Cos1024(static_cast<float>(SafeDiv(WrapMul(x, v.X), 4))) / 8);
                    const double V = Abs(t - vl::Sin1024(static_cast<float>(SafeDiv(WrapMul(y, v.Y), 4))) / 8);
                    e = static_cast<float>(Band(v, V) / q);
                    break;
                }
                case 5: {  // "WildSide Edge"
                    const float t = static_cast<float>(vl::Cos1024(static_cast<float>(static_cast<double>(x) * Bx)) / 8);
                    const double V = Abs(t - vl::Sin1024(static_cast<float>(static_cast<double>(y) * Cy)) / 8);
                    e = static_cast<float>(Band(v, V) / q);
                    break;
                }
                case 6: {  // "Tooth Edge"
                    const float q6 = static_cast<float>(MapRange(static_cast<float>(v.I), 0, 64, 513, 1));
                    const double u = Abs(1024 - static_cast<double>(theta) * (static_cast<double>(v.F3) * 1024 / 360) - rc);
                    const double w = Abs(D - rc * v.F4 - static_cast<double>(theta) * 2.8444444444444446);
                    const float s = static_cast<float>(vl::Sin1024(static_cast<float>(v.X * u)));
                    const float d = static_cast<float>(s - vl::Sin1024(static_cast<float>(v.Y * w)));
                    e = static_cast<float>(static_cast<double>(d) / q6);
                    break;
                }
                case 7: {  // "Bubble Edge"
                    const int32_t n = WrapAdd(WrapMul(SafeMod(x, v.X), SafeMod(x, v.F4)),
                                              WrapMul(SafeMod(y, v.Y), SafeMod(y, v.F4)));
                    const int32_t m7 = ToInt(MapRange(static_cast<float>(v.F3), 0, 255, 0, 1000));
                    e = static_cast<float>(SafeMod(n, m7) / static_cast<double>(q));
                    break;
                }
                case 8: {  // "Ripped Edge"
                    const float s1 = static_cast<float>(vl::Sin1024(
                        static_cast<float>(v.Y * (Q8 / (static_cast<double>(WrapMul(x, x)) + P8)))));
                    const float s2 = static_cast<float>(vl::Sin1024(
                        static_cast<float>(v.F4 * (S8 / (static_cast<double>(WrapMul(x, y)) + R8)))));
                    e = static_cast<float>((static_cast<double>(s1) - s2) / q);
                    break;
                }
                case 9: {  // "Grainy Edge"
                    const float u = static_cast<float>(g_generator->Range(0, static_cast<float>(v.F3)));
                    const float s1 = static_cast<float>(vl::Sin1024(static_cast<float>(static_cast<double>(u) * v.X)));
                    const float w = static_cast<float>(g_generator->Range(0, static_cast<float>(v.F4)));
                    const float s2 = static_cast<float>(vl::Cos1024(static_cast<float>(static_cast<double>(w) * v.Y)));
                    e = static_cast<float>((static_cast<double>(s1) - s2) / q);
                    break;
                }
                case 10: {  // "Woodcut Edge"
                    const int16_t cb = static_cast<int16_t>(ToInt((-19.0 * r0 - 37.0 * g0 + 56.0 * b0) / 256));
                    const int16_t cr = static_cast<int16_t>(ToInt((78.0 * r0 - 65.0 * g0 - 13.0 * b0) / 256));
                    const int32_t kr = ToInt(MapRange(static_cast<float>(v.F3), 0, 255, -78, 78));
                    const int32_t kb = ToInt(MapRange(static_cast<float>(v.F4), 0, 255, -56, 56));
                    const int32_t n = WrapAdd(SafeMod(WrapMul(kr, cr), v.X), SafeMod(WrapMul(kb, cb), v.Y));
                    e = static_cast<float>(static_cast<double>(WrapMul(n, 64)) / q);
                    break;
                }
                case 11: {  // "Cave Edge"
                    const float t1 = static_cast<float>(vl::Tan1024(static_cast<float>(SafeDiv(WrapMul(x, v.X), 4))) / 8);
                    const int32_t t2 = SafeDiv(ToInt(vl::Sin1024(static_cast<float>(SafeDiv(WrapMul(y, v.Y), 8)))), 8);
                    const double V = Abs(static_cast<double>(t1) - t2);
                    e = static_cast<float>(Band(v, V) / q);
                    break;
                }
                case 12: {  // "Jungle Edge"
                    const float t1 = static_cast<float>(vl::Tan1024(static_cast<float>(rc * v.X / 4)) / 8);
                    const int32_t t2 = SafeDiv(ToInt(vl::Tan1024(static_cast<float>(SafeDiv(WrapMul(y, v.Y), 8)))), 8);
                    const double V = Abs(static_cast<double>(t1) - t2);
                    e = static_cast<float>(Band(v, V) / q);
                    break;
                }
                case 13: {  // "Curved Edge"
                    const int16_t x16 = static_cast<int16_t>(x), y16 = static_cast<int16_t>(y);
                    const float a1 = static_cast<float>(
                        vl::Sin1024(static_cast<float>(WrapMul(vl::ScaledCos(x16, y16), v.X))) / 4);
                    const float a2 = static_cast<float>(
                        vl::Sin1024(static_cast<float>(WrapMul(vl::ScaledSin(x16, y16), v.Y))) / 4);
                    const float s1 = static_cast<float>(static_cast<double>(a1) - a2);
                    const float th = theta;
                    const float b1 = static_cast<float>(
                        vl::Sin1024(static_cast<float>(std::sqrt(rc * rc + static_cast<double>(th) * th) * v.F3)) / 4);
                    const float b2 = static_cast<float>(
                        vl::Sin1024(static_cast<float>(vl::AtanDegrees(th, static_cast<float>(rc)) * v.F4)) / 4);
                    e = static_cast<float>(((static_cast<double>(b1) - b2 + s1) / q) * 2);
                    break;
                }
                default:
                    named = false;
                    break;
            }

            bool coloured = false;
            if (named) {
                bool k;
                if (v.circular) {
                    const int32_t dx = WrapSub(x, v.cx), dy = WrapSub(y, v.cy);
                    k = std::sqrt(static_cast<double>(WrapAdd(WrapMul(dx, dx), WrapMul(dy, dy)))) - e > rad;
                } else {
                    k = static_cast<double>(x) - e - ox < mx || static_cast<double>(y) - e - oy < my ||
                        static_cast<double>(WrapSub(v.W, x)) - e + ox < mx ||
                        static_cast<double>(WrapSub(v.H, y)) - e + oy < my;
                }
                coloured = k != v.invert;
            }

            float cR = r0, cG = g0, cB = b0, alpha = a0;
            if (coloured) {
                cR = v.Kr;
                cG = v.Kg;
                cB = v.Kb;
                alpha = 0;
            }
            auto clamp = [](float c) { return c <= 0 ? 0.0f : (c >= 255 ? 255.0f : c); };
            uint8_t* out = vl::OutputPixel(frame, x, y);
            const float c[3] = {clamp(cR), clamp(cG), clamp(cB)};
            const float in[3] = {r0, g0, b0};
            for (int i = 0; i < 3; ++i) {
                out[1 + i] = static_cast<uint8_t>(ToInt(static_cast<double>(c[i]) * a0 / 255));
                out[1 + i] = static_cast<uint8_t>(ToInt((255 - static_cast<double>(a0)) * in[i] / 255 + out[1 + i]));
            }
            out[0] = static_cast<uint8_t>(ToInt(alpha));
        }
    }
}
