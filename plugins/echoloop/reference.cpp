// "Feedback" evaluated pixel by pixel exactly as the formulas read, with nothing
// hoisted: the yardstick for the fast Render.
#include <cmath>
#include <cstdint>

#include "echoloop.h"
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
    using vl::ToInt;
    const PF_LayerDef& input = params[echoloop::kInputLayer]->u.ld;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(input.data);
    const int64_t inBytes =
        in && input.rowbytes > 0 && input.height > 0 ? static_cast<int64_t>(input.rowbytes) * input.height : 0;
    uint8_t* out = reinterpret_cast<uint8_t*>(output->data);
    if (!out || output->rowbytes < 4) return;

    const echoloop::Setup s = echoloop::ReadSetup(params, output);
    const int16_t mode = s.mode;
    const int32_t H = output->height;

    const int16_t rows = static_cast<int16_t>(H);
    const int16_t cols = static_cast<int16_t>(output->rowbytes / 4);
    for (int16_t y = 0; y < rows; ++y) {
        for (int16_t x = 0; x < cols; ++x) {
            const int64_t own = static_cast<int64_t>(y) * input.rowbytes + 4 * static_cast<int64_t>(x);
            const bool inside = own >= 0 && own + 4 <= inBytes;
            const float a = inside ? in[own] : 0, r = inside ? in[own + 1] : 0;
            const float g = inside ? in[own + 2] : 0, b = inside ? in[own + 3] : 0;

            float ang = static_cast<float>(vl::PointAngle(x, y, s.angX, s.angY));
            const double dx = static_cast<double>(x) - s.distX, dy = static_cast<double>(y) - s.distY;
            const float dist = static_cast<float>(std::sqrt(dx * dx + dy * dy));
            ang = static_cast<float>(ang * echoloop::kUnitsPerDegree);

            float nr, ng, nb;
            if (mode >= echoloop::kSimple && mode <= echoloop::kTunnel) {
                float w;
                if (mode == echoloop::kSimple || mode == echoloop::kSpecial)
                    w = ang;
                else if (mode == echoloop::kSinus)
                    w = static_cast<float>(vl::Sin1024(ang));
                else if (mode == echoloop::kCosinus)
                    w = static_cast<float>(vl::Cos1024(ang));
                else if (mode == echoloop::kTangens)
                    w = static_cast<float>(vl::Tan1024(ang));
                else if (mode == echoloop::kQuad)
                    w = static_cast<float>(std::sqrt(std::abs(
                        vl::Cos1024(ang) * static_cast<float>(vl::Tan1024(static_cast<float>(ang + 1.0))))));
                else
                    w = static_cast<float>(s.tunnelTwist * ang + s.AN);

                float R;
                if (mode == echoloop::kSpecial)
                    R = static_cast<float>(Rem(ToInt(dist), s.fbAInt) + static_cast<double>(dist) + s.zA);
                else if (mode == echoloop::kTunnel)
                    R = static_cast<float>((dist - static_cast<double>(Rem(s.tunnelDividend, ToInt(dist)))) +
                                           s.tunnelZoom);
                else
                    R = static_cast<float>(Rem(ToInt(static_cast<double>(s.voA) - dist), s.fbBInt) -
                                           static_cast<double>(s.zB));

                const float theta = static_cast<float>((static_cast<double>(w) + s.AN) / echoloop::kUnitsPerTurn * echoloop::kDegreesPerTurn);
                const float thetaR = static_cast<float>(theta * vl::kPi314 / echoloop::kDegreesPerHalfTurn);
                const float sx = static_cast<float>(ToInt(R * std::cos(static_cast<double>(thetaR))) +
                                                    static_cast<double>(s.cx));
                const float sy = static_cast<float>(ToInt(R * std::sin(static_cast<double>(thetaR))) +
                                                    static_cast<double>(s.cy));
                int32_t i = ToInt(static_cast<double>(sy) * s.W4 + static_cast<double>(sx));
                if (i >= s.limit)
                    i = s.lastRow;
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
