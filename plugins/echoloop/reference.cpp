// "Feedback" evaluated pixel by pixel exactly as the formulas read, with nothing
// hoisted: the yardstick for the fast Render.
#include <cmath>
#include <cstdint>

#include "effect.h"
#include "vlmath.h"

namespace {

// Remainder of the truncating 32-bit division; a divisor of 0 counts as 1.
int32_t Rem(int32_t a, int32_t b) {
    if (b == 0) b = 1;
    if (b == -1) return 0;  // INT32_MIN / -1 would overflow; the remainder is 0 anyway
    return a % b;
}

// One byte of input pixel i; a pixel not wholly inside the buffer reads as zeros.
uint8_t InputByte(const uint8_t* in, int64_t inBytes, int32_t i, int channel) {
    const int64_t offset = 4 * static_cast<int64_t>(i);
    return offset >= 0 && offset + 4 <= inBytes ? in[offset + channel] : 0;
}

}  // namespace

void RenderPlain(vl::Generator&, PF_ParamDef* params[], PF_LayerDef* output) {
    using vl::MapRange;
    using vl::ToInt;
    const PF_LayerDef& input = params[0]->u.ld;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(input.data);
    const int64_t inBytes =
        in && input.rowbytes > 0 && input.height > 0 ? static_cast<int64_t>(input.rowbytes) * input.height : 0;
    uint8_t* out = reinterpret_cast<uint8_t*>(output->data);
    if (!out || output->rowbytes < 4) return;

    const int16_t mode = static_cast<int16_t>(static_cast<int16_t>(params[1]->u.pd.value) - 1);
    const float cx = static_cast<float>(params[2]->u.td.x_value) / 65536.0f;
    const float cy = static_cast<float>(params[2]->u.td.y_value) / 65536.0f;
    const float FB = static_cast<float>(params[3]->u.fs_d.value);
    const float VO = static_cast<float>(params[4]->u.fs_d.value);
    const float ZO = static_cast<float>(params[5]->u.fs_d.value);
    const float AN = static_cast<float>(params[6]->u.fs_d.value);
    const bool angulate = params[7]->u.bd.value != 0;
    const bool radiate = static_cast<int16_t>(params[8]->u.bd.value) != 0;

    const int32_t W = output->width, H = output->height;
    const int32_t hw = W / 2, hh = H / 2;
    const float Dg = static_cast<float>(
        std::sqrt(static_cast<double>(vl::WrapAdd(vl::WrapMul(hw, hw), vl::WrapMul(hh, hh)))));
    const float fbA = static_cast<float>(MapRange(FB, 0, 511, static_cast<float>(Dg / 2.0), 0));
    const float zA = static_cast<float>(
        MapRange(ZO, 0, 511, static_cast<float>(-Dg / 2.0), static_cast<float>(Dg / 2.0)));
    const float fbB = static_cast<float>(MapRange(FB, 0, 511, Dg, 0));
    const float voA = static_cast<float>(MapRange(VO, 0, 511, 0, Dg));
    const float zB = static_cast<float>(MapRange(ZO, 0, 511, 0, Dg));
    const int32_t W4 = input.rowbytes / 4;

    const int16_t rows = static_cast<int16_t>(H);
    const int16_t cols = static_cast<int16_t>(output->rowbytes / 4);
    for (int16_t y = 0; y < rows; ++y) {
        for (int16_t x = 0; x < cols; ++x) {
            const int64_t own = static_cast<int64_t>(y) * input.rowbytes + 4 * static_cast<int64_t>(x);
            const bool inside = own >= 0 && own + 4 <= inBytes;
            const float a = inside ? in[own] : 0, r = inside ? in[own + 1] : 0;
            const float g = inside ? in[own + 2] : 0, b = inside ? in[own + 3] : 0;

            const float mx = static_cast<float>(W / 2), my = static_cast<float>(H / 2);
            float ang = static_cast<float>(vl::PointAngle(x, y, mx, my));
            if (radiate) ang = static_cast<float>(vl::PointAngle(x, y, cx, cy));
            const double dxm = static_cast<double>(x) - mx, dym = static_cast<double>(y) - my;
            float dist = static_cast<float>(std::sqrt(dxm * dxm + dym * dym));
            if (angulate) {
                const double dxc = static_cast<double>(x) - cx, dyc = static_cast<double>(y) - cy;
                dist = static_cast<float>(std::sqrt(dxc * dxc + dyc * dyc));
            }
            ang = static_cast<float>(ang * 2.8444444444444446);

            float nr, ng, nb;
            if (mode >= 0 && mode <= 6) {
                float w;
                if (mode == 0 || mode == 4)
                    w = ang;
                else if (mode == 1)
                    w = static_cast<float>(vl::Sin1024(ang));
                else if (mode == 2)
                    w = static_cast<float>(vl::Cos1024(ang));
                else if (mode == 3)
                    w = static_cast<float>(vl::Tan1024(ang));
                else if (mode == 5)
                    w = static_cast<float>(std::sqrt(std::abs(
                        vl::Cos1024(ang) * static_cast<float>(vl::Tan1024(static_cast<float>(ang + 1.0))))));
                else
                    w = static_cast<float>(MapRange(VO, 0, 511, 1, 32) * ang + AN);

                float R;
                if (mode == 4)
                    R = static_cast<float>(Rem(ToInt(dist), ToInt(fbA)) + static_cast<double>(dist) + zA);
                else if (mode == 6)
                    R = static_cast<float>((dist - static_cast<double>(Rem(ToInt(MapRange(FB, 0, 511, 0, Dg)),
                                                                           ToInt(dist)))) +
                                           MapRange(ZO, 0, 511, 0, -Dg));
                else
                    R = static_cast<float>(Rem(ToInt(static_cast<double>(voA) - dist), ToInt(fbB)) -
                                           static_cast<double>(zB));

                const float theta = static_cast<float>((static_cast<double>(w) + AN) / 1024.0 * 360.0);
                const float thetaR = static_cast<float>(theta * 3.14 / 180.0);
                const float sx = static_cast<float>(ToInt(R * std::cos(static_cast<double>(thetaR))) +
                                                    static_cast<double>(cx));
                const float sy = static_cast<float>(ToInt(R * std::sin(static_cast<double>(thetaR))) +
                                                    static_cast<double>(cy));
                int32_t i = ToInt(static_cast<double>(sy) * W4 + static_cast<double>(sx));
                if (i >= vl::WrapMul(W4, H))
                    i = vl::WrapMul(vl::WrapSub(H, 1), W4);
                else if (i <= 0)
                    i = 0;
                nr = InputByte(in, inBytes, i, 1);
                ng = InputByte(in, inBytes, i, 2);
                nb = InputByte(in, inBytes, i, 3);
            } else {
                nr = r, ng = g, nb = b;  // no mode: the pixel's own colour
            }

            uint8_t* o = out + static_cast<int64_t>(y) * output->rowbytes + 4 * static_cast<int64_t>(x);
            o[0] = static_cast<uint8_t>(ToInt(a));
            o[1] = static_cast<uint8_t>(ToInt((255.0f - a) * r / 255.0f + static_cast<float>(ToInt(nr * a / 255.0f))));
            o[2] = static_cast<uint8_t>(ToInt((255.0f - a) * g / 255.0f + static_cast<float>(ToInt(ng * a / 255.0f))));
            o[3] = static_cast<uint8_t>(ToInt((255.0f - a) * b / 255.0f + static_cast<float>(ToInt(nb * a / 255.0f))));
        }
    }
}
