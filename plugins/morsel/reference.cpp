// "Redezorav", evaluated literally: every value of every pixel computed from the
// parameters in the order the pattern is defined, with no table and no reuse. Slow;
// it is the yardstick the fast Render is held against.
#include <cmath>
#include <cstdint>

#include "effect.h"
#include "frame.h"

namespace {

using vl::Cos1024;
using vl::Sin1024;
using vl::Tan1024;
using vl::ToInt;

int32_t Fold(int32_t level) {
    const int32_t k = static_cast<int32_t>(static_cast<uint32_t>(level) & 511u);
    return k < 256 ? k : 511 - k;
}

}  // namespace

void RenderPlain(vl::Generator&, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame frame = vl::MakeFrame(params, output);

    const int16_t m = vl::ModeIndex(params[1]);
    const float cxf = static_cast<float>(params[2]->u.td.x_value / 65536.0);
    const float cyf = static_cast<float>(params[2]->u.td.y_value / 65536.0);
    const int32_t cx = ToInt(cxf), cy = ToInt(cyf);
    const float Wave1 = static_cast<float>(params[3]->u.fs_d.value);
    const float Wave2 = static_cast<float>(params[4]->u.fs_d.value);
    const float Zoom = static_cast<float>(params[5]->u.fs_d.value);
    const float Complexity = static_cast<float>(params[6]->u.fs_d.value);
    const float Cycle = static_cast<float>(params[7]->u.fs_d.value);
    const float Red = static_cast<float>(params[8]->u.fs_d.value);
    const float Green = static_cast<float>(params[9]->u.fs_d.value);
    const float Blue = static_cast<float>(params[10]->u.fs_d.value);
    const bool angulate = params[11]->u.bd.value != 0;
    const bool radiate = params[12]->u.bd.value != 0;
    const bool shadow = params[13]->u.bd.value != 0;

    const int32_t K = ToInt(vl::MapRange(Cycle, 0, 255, -255, 255));
    const int32_t C = ToInt(Complexity);
    const float Z = static_cast<float>(vl::MapRange(Zoom, 1, 255, 255, 1));
    int32_t aR, aG = 0, aB = 0, b = 0;
    if (!shadow) {
        aR = ToInt(static_cast<double>(C) * Red);
        aG = ToInt(static_cast<double>(C) * Green);
        aB = ToInt(static_cast<double>(C) * Blue);
    } else {
        aR = vl::WrapMul(C, C);
        b = ToInt(Red);
    }
    const int32_t width = output->width, height = output->height;
    const int32_t hw = width / 2, hh = height / 2;
    const double D = std::sqrt(static_cast<double>(vl::WrapAdd(vl::WrapMul(hw, hw), vl::WrapMul(hh, hh))));

    const int16_t rows = static_cast<int16_t>(frame.height);
    const int16_t cols = static_cast<int16_t>(frame.outRowbytes >> 2);
    if (!frame.out || frame.outRowbytes < 0) return;

    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < cols; ++x) {
            const vl::Pixel in = vl::ReadInput(frame, x, y);
            const int A0 = in.a, R0 = in.r, G0 = in.g, B0 = in.b;

            float theta = 0, d = 0;
            if (m >= 2) {
                const int32_t ax = vl::WrapSub(x, cx), ay = vl::WrapSub(y, cy);
                const int32_t mx = vl::WrapSub(x, hw), my = vl::WrapSub(y, hh);
                const int32_t centreSq = vl::WrapAdd(vl::WrapMul(ax, ax), vl::WrapMul(ay, ay));
                const int32_t middleSq = vl::WrapAdd(vl::WrapMul(mx, mx), vl::WrapMul(my, my));
                if (radiate && !angulate)
                    theta = static_cast<float>(vl::PointAngle(static_cast<float>(x), static_cast<float>(y),
                                                              static_cast<float>(hw), static_cast<float>(hh)));
                else
                    theta = static_cast<float>(vl::AtanDegrees(static_cast<float>(ax), static_cast<float>(ay)));
                const int32_t sq = (angulate && !radiate) ? middleSq : centreSq;
                d = static_cast<float>(std::sqrt(static_cast<double>(sq)));
            }
            const float phi = static_cast<float>(static_cast<double>(theta) * 2.8444444444444446);

            const int32_t u = vl::SafeDiv(vl::WrapMul(vl::WrapSub(x, cx), 1024), width);
            const int32_t v = vl::SafeDiv(vl::WrapMul(vl::WrapSub(y, cy), 1024), height);
            const int32_t s = vl::SafeDiv(vl::WrapMul(x, 1024), width);
            const double q = static_cast<double>(d) * 1024.0 / D;
            const double w1 = Wave1, w2 = Wave2, z = Z;  // floats, used in double arithmetic

            bool named = true;
            float first = 0;
            double second = 0;
            switch (m) {
                case 0:
                    first = static_cast<float>(Cos1024(static_cast<float>(u * w1 / z)));
                    second = Sin1024(static_cast<float>(v * w2 / z));
                    break;
                case 1:
                    first = static_cast<float>(
                        Cos1024(static_cast<float>(Sin1024(static_cast<float>(u)) * (w1 / 2) / (2 * z))));
                    second = Sin1024(static_cast<float>(Cos1024(static_cast<float>(v)) * (w2 / 4) / z));
                    break;
                case 2:
                    first = static_cast<float>(Cos1024(static_cast<float>(q * w1 / (8 * z))));
                    second = Sin1024(static_cast<float>(2 * w2 * s / z));
                    break;
                case 3:
                    first = static_cast<float>(Cos1024(static_cast<float>(w1 * phi / z)));
                    second = Sin1024(static_cast<float>(s * w2 / z));
                    break;
                case 4:
                    first = static_cast<float>(
                        Cos1024(static_cast<float>(Sin1024(static_cast<float>(phi / z)) * Cos1024(Wave1))));
                    second = Sin1024(static_cast<float>(s * w2 / z));
                    break;
                case 5:
                    first = static_cast<float>(Cos1024(static_cast<float>(q * w1 / (4 * z))));
                    second = Sin1024(static_cast<float>(w2 * 4 * phi / z));
                    break;
                case 6:
                    first = static_cast<float>(
                        Sin1024(static_cast<float>(Sin1024(static_cast<float>(q)) * w1 / (4 * z))));
                    second = Cos1024(static_cast<float>(Sin1024(Wave2) * phi / z));
                    break;
                case 7: {
                    const float h = static_cast<float>(1024 * Cos1024(d));
                    const double g = h / Cos1024(static_cast<float>(D));
                    first = static_cast<float>(
                        Sin1024(static_cast<float>(Sin1024(static_cast<float>(g)) * w1 / (8 * z))));
                    second = Cos1024(static_cast<float>(Cos1024(phi) * Sin1024(Wave2) / z));
                    break;
                }
                case 8:
                    first = static_cast<float>(
                        Cos1024(static_cast<float>(Sin1024(static_cast<float>(d / z)) * Sin1024(Wave1))));
                    second = Sin1024(static_cast<float>(s * w2 / z));
                    break;
                case 9:
                    first = static_cast<float>(Tan1024(static_cast<float>(u * w1 / z)));
                    second = Tan1024(static_cast<float>(v * w2 / z));
                    break;
                default:
                    named = false;  // no pattern: the colour passes through
            }
            const double P = first - second;
            const float p = static_cast<float>(P / 16384);

            int32_t cR = R0, cG = G0, cB = B0;
            const int outAlpha = shadow ? A0 : 255;
            if (named) {
                if (!shadow) {
                    cR = Fold(ToInt(aR * static_cast<double>(p) + K));
                    cG = Fold(ToInt(aG * static_cast<double>(p) + K));
                    cB = Fold(ToInt(aB * static_cast<double>(p) + K));
                } else {
                    const int32_t f = Fold(ToInt(aR * static_cast<double>(p) + K));
                    cR = vl::WrapAdd(R0 - f, b);
                    cG = vl::WrapAdd(G0 - f, b);
                    cB = vl::WrapAdd(B0 - f, b);
                }
            }
            cR = vl::Clamp255(cR);
            cG = vl::Clamp255(cG);
            cB = vl::Clamp255(cB);
            uint8_t* out = vl::OutputPixel(frame, x, y);
            out[0] = static_cast<uint8_t>(outAlpha);
            out[1] = static_cast<uint8_t>(cR * A0 / 255 + (255 - A0) * R0 / 255);
            out[2] = static_cast<uint8_t>(cG * A0 / 255 + (255 - A0) * G0 / 255);
            out[3] = static_cast<uint8_t>(cB * A0 / 255 + (255 - A0) * B0 / 255);
        }
    }
}
