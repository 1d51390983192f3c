// "Redezorav", evaluated literally: every value of every pixel computed from the
// parameters in the order the pattern is defined, with no table and no reuse. Slow;
// it is the yardstick the fast Render is held against.
#include <cmath>
#include <cstdint>

#include "effect.h"
#include "frame.h"
#include "morsel.h"

using vl::Cos1024;
using vl::Sin1024;
using vl::Tan1024;
using vl::ToInt;

void RenderPlain(vl::Generator&, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame frame = vl::MakeFrame(params, output);
    const morsel::Setup s = morsel::ReadSetup(params, output);
    const morsel::LoopCounts n = morsel::LoopCountsOf(frame);
    const double w1 = s.wave1, w2 = s.wave2, z = s.zoomDiv, D = s.halfDiagonal;

    for (int32_t y = 0; y < n.rows; ++y) {
        for (int32_t x = 0; x < n.cols; ++x) {
            const vl::Pixel in = vl::ReadInput(frame, x, y);
            const int A0 = in.a, R0 = in.r, G0 = in.g, B0 = in.b;

            float theta = 0, d = 0;
            if (s.mode >= morsel::kButter) {
                if (s.pointAngle)
                    theta = static_cast<float>(vl::PointAngle(static_cast<float>(x), static_cast<float>(y), s.hwf, s.hhf));
                else
                    theta = static_cast<float>(vl::AtanDegrees(static_cast<float>(vl::WrapSub(x, s.cx)),
                                                               static_cast<float>(vl::WrapSub(y, s.cy))));
                const int32_t dx = vl::WrapSub(x, s.distCx), dy = vl::WrapSub(y, s.distCy);
                const int32_t sq = vl::WrapAdd(vl::WrapMul(dx, dx), vl::WrapMul(dy, dy));
                d = static_cast<float>(std::sqrt(static_cast<double>(sq)));
            }
            const float phi = static_cast<float>(static_cast<double>(theta) * morsel::kStepsPerDegree);

            const int32_t u = morsel::U(s, x), v = morsel::V(s, y), sx = morsel::S(s, x);
            const double q = static_cast<double>(d) * morsel::kDistanceScale / D;

            bool named = true;
            float first = 0;
            double second = 0;
            switch (s.mode) {
                case morsel::kEggs:
                    first = static_cast<float>(Cos1024(static_cast<float>(u * w1 / z)));
                    second = Sin1024(static_cast<float>(v * w2 / z));
                    break;
                case morsel::kCheese:
                    first = static_cast<float>(
                        Cos1024(static_cast<float>(Sin1024(static_cast<float>(u)) * (w1 / 2) / (2 * z))));
                    second = Sin1024(static_cast<float>(Cos1024(static_cast<float>(v)) * (w2 / 4) / z));
                    break;
                case morsel::kButter:
                    first = static_cast<float>(Cos1024(static_cast<float>(q * w1 / (8 * z))));
                    second = Sin1024(static_cast<float>(2 * w2 * sx / z));
                    break;
                case morsel::kMarmelade:
                    first = static_cast<float>(Cos1024(static_cast<float>(w1 * phi / z)));
                    second = Sin1024(static_cast<float>(sx * w2 / z));
                    break;
                case morsel::kSausage:
                    first = static_cast<float>(
                        Cos1024(static_cast<float>(Sin1024(static_cast<float>(phi / z)) * s.cosWave1)));
                    second = Sin1024(static_cast<float>(sx * w2 / z));
                    break;
                case morsel::kFlower:
                    first = static_cast<float>(Cos1024(static_cast<float>(q * w1 / (4 * z))));
                    second = Sin1024(static_cast<float>(w2 * 4 * phi / z));
                    break;
                case morsel::kMagnolia:
                    first = static_cast<float>(
                        Sin1024(static_cast<float>(Sin1024(static_cast<float>(q)) * w1 / (4 * z))));
                    second = Cos1024(static_cast<float>(s.sinWave2 * phi / z));
                    break;
                case morsel::kButterfly: {
                    const float h = static_cast<float>(1024 * Cos1024(d));
                    const double g = h / s.cosHalfDiagonal;
                    first = static_cast<float>(
                        Sin1024(static_cast<float>(Sin1024(static_cast<float>(g)) * w1 / (8 * z))));
                    second = Cos1024(static_cast<float>(Cos1024(phi) * s.sinWave2 / z));
                    break;
                }
                case morsel::kPlate:
                    first = static_cast<float>(
                        Cos1024(static_cast<float>(Sin1024(static_cast<float>(d / z)) * s.sinWave1)));
                    second = Sin1024(static_cast<float>(sx * w2 / z));
                    break;
                case morsel::kWall:
                    first = static_cast<float>(Tan1024(static_cast<float>(u * w1 / z)));
                    second = Tan1024(static_cast<float>(v * w2 / z));
                    break;
                default:
                    named = false;  // no pattern: the colour passes through
            }
            const double P = first - second;
            const float p = static_cast<float>(P / morsel::kPatternScale);

            int32_t cR = R0, cG = G0, cB = B0;
            const int outAlpha = s.shadow ? A0 : 255;
            if (named) {
                const int32_t K = s.cycleOffset;
                if (!s.shadow) {
                    cR = morsel::Fold(ToInt(s.ampRed * static_cast<double>(p) + K));
                    cG = morsel::Fold(ToInt(s.ampGreen * static_cast<double>(p) + K));
                    cB = morsel::Fold(ToInt(s.ampBlue * static_cast<double>(p) + K));
                } else {
                    const int32_t f = morsel::Fold(ToInt(s.ampRed * static_cast<double>(p) + K));
                    cR = vl::WrapAdd(R0 - f, s.brightness);
                    cG = vl::WrapAdd(G0 - f, s.brightness);
                    cB = vl::WrapAdd(B0 - f, s.brightness);
                }
            }
            vl::StorePixel(vl::OutputPixel(frame, x, y), outAlpha, vl::AlphaMix(cR, A0, R0), vl::AlphaMix(cG, A0, G0),
                           vl::AlphaMix(cB, A0, B0));
        }
    }
}
