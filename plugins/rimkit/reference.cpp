// "Edge Tool", evaluated the plain way: every value of every pixel computed from the
// parameters in the order the formulas give them, with nothing hoisted or tabled.
// The fast Render must match this byte for byte.
#include <cmath>

#include "effect.h"
#include "frame.h"
#include "generator.h"
#include "rimkit.h"

using namespace rimkit;

// Renders a frame one pixel at a time in a single pass. For each pixel the switch turns position,
// input colour or random draws into an edge offset e in pixels, e shifts the border of a circle or
// rectangle, and the resulting side of the border decides between the input colour and the key
// colour K. A blend by the input alpha then writes the output bytes. The generator is the only
// state carried from pixel to pixel. The float casts on intermediate values are part of the
// result, so dropping or moving one can change output bytes.
void RenderPlain(vl::Generator& generator, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame frame = vl::MakeFrame(params, output);
    const Setup v = ReadSetup(params, output);
    const float Kr = v.K[0], Kg = v.K[1], Kb = v.K[2];
    // Stripe value V folded by "3 Factor" and mapped onto one sine period by "4 Factor".
    auto band = [&](double V) { return Band(v, SafeMod(ToInt(V), v.F3)); };

    // Rows outside, columns inside: "Grainy Edge" takes its random draws in this order, so
    // swapping the loops would hand the draws to different pixels.
    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.cols; ++x) {
            const vl::Pixel p = vl::ReadInput(frame, x, y);
            const float a0 = static_cast<float>(p.a), r0 = static_cast<float>(p.r),
                        g0 = static_cast<float>(p.g), b0 = static_cast<float>(p.b);

            // rc is measured from the frame middle (hw, hh), while theta below is taken about the
            // Center point (cx, cy); modes using both mix two origins. Offsets of 3 and 4 give rc
            // = 5. A sum of squares that wraps negative makes the root NaN.
            const int32_t dxm = WrapSub(x, v.hw), dym = WrapSub(y, v.hh);
            const double rc =
                std::sqrt(static_cast<double>(WrapAdd(WrapMul(dxm, dxm), WrapMul(dym, dym))));
            const float theta = static_cast<float>(
                vl::PointAngle(static_cast<float>(x), static_cast<float>(y), v.cx, v.cy));

            float e = 0;
            bool named = true;
            switch (v.mode) {
                // Below the "4 Factor" threshold a cosine of x bends stripes that advance with y;
                // from the threshold on the axes swap roles. The cosine peaks at 512, so after the
                // division by 8 it shifts a stripe by at most 64.
                case kWave: {  // "Wave Edge"
                    float V;
                    if (v.F4 < kColumnsFromFactor4)
                        V = static_cast<float>(Abs(vl::Cos1024(static_cast<float>(static_cast<double>(x) * v.Bx)) / 8 -
                                                   static_cast<double>(y) * v.Cy));
                    else
                        V = static_cast<float>(
                            Abs(static_cast<double>(static_cast<float>(static_cast<double>(x) * v.Dx)) -
                                vl::Cos1024(static_cast<float>(SafeDiv(WrapMul(y, v.Y), 4))) / 8));
                    e = static_cast<float>(band(V) / v.q);
                    break;
                }
                // Only one coordinate enters, so all pixels of a row (or of a column, from the
                // threshold on) share one offset.
                case kCutline: {  // "Cutline Edge"
                    const float V = v.F4 < kColumnsFromFactor4 ? static_cast<float>(static_cast<double>(y) * v.Cy)
                                               : static_cast<float>(static_cast<double>(x) * v.Dx);
                    e = static_cast<float>(band(V) / v.q);
                    break;
                }
                case kWonder: {  // "Wonder Edge"
                    const float s1 = static_cast<float>(vl::Sin1024(static_cast<float>(WrapMul(v.X, x))) -
                                                        vl::Sin1024(static_cast<float>(WrapMul(v.Y, y))));
                    const float s2 = static_cast<float>(vl::Sin1024(static_cast<float>(rc * v.F3)));
                    // F4 x 1024 / 360 turns degrees into sine units, giving F4 periods per turn:
                    // with F4 = 3, 120 degrees yields 1024, one period.
                    const float s3 = static_cast<float>(vl::Sin1024(
                        static_cast<float>(static_cast<double>(theta) * (static_cast<double>(v.F4) * 1024 / 360))));
                    e = static_cast<float>(((static_cast<double>(s2) - s3 + s1) / v.q) * 2);
                    break;
                }
                // The root stretches the wave with distance: four times the x only doubles the
                // phase, so with F3 = 4, x = 25 gives 10 X and x = 100 gives 20 X. A negative
                // product gives NaN.
                case kChopper: {  // "Chopper Edge"
                    const double ax = std::sqrt(static_cast<double>(WrapMul(x, v.F3))) * v.X;
                    const double ay = std::sqrt(static_cast<double>(WrapMul(y, v.F4))) * v.Y;
                    e = static_cast<float>(
                        (vl::Sin1024(static_cast<float>(ax)) - vl::Sin1024(static_cast<float>(ay))) / v.q);
                    break;
                }
                case kWobble: {  // "Wobble Edge"
                    // The division by 4 is on integers, so the phase moves in steps: with X = 3,
                    // columns 1, 2 and 3 give 0, 1 and 2.
                    const float t = static_cast<float>(vl::Cos1024(static_cast<float>(SafeDiv(WrapMul(x, v.X), 4))) / 8);
                    const double V = Abs(t - vl::Sin1024(static_cast<float>(SafeDiv(WrapMul(y, v.Y), 4))) / 8);
                    e = static_cast<float>(band(V) / v.q);
                    break;
                }
                case kWildSide: {  // "WildSide Edge"
                    const float t = static_cast<float>(vl::Cos1024(static_cast<float>(static_cast<double>(x) * v.Bx)) / 8);
                    const double V = Abs(t - vl::Sin1024(static_cast<float>(static_cast<double>(y) * v.Cy)) / 8);
                    e = static_cast<float>(band(V) / v.q);
                    break;
                }
                case kTooth: {  // "Tooth Edge"
                    // Angle and distance both lower u, and Abs reflects it at zero. With F3 = 2,
                    // theta = 45 and rc = 100 it is 1024 - 256 - 100 = 668.
                    const double u = Abs(1024 - static_cast<double>(theta) * (static_cast<double>(v.F3) * 1024 / 360) - rc);
                    const double w = Abs(v.D - rc * v.F4 - static_cast<double>(theta) * kToothAngleWeight);
                    const float s = static_cast<float>(vl::Sin1024(static_cast<float>(v.X * u)));
                    const float d = static_cast<float>(s - vl::Sin1024(static_cast<float>(v.Y * w)));
                    e = static_cast<float>(static_cast<double>(d) / v.q6);
                    break;
                }
                case kBubble: {  // "Bubble Edge"
                    // With X = Y = 5 and F4 = 4, the pixel (7, 3) gives 2 x 3 + 3 x 3 = 15; m7 =
                    // 10 leaves 5, so e is 5 / q.
                    const int32_t n = WrapAdd(WrapMul(SafeMod(x, v.X), SafeMod(x, v.F4)),
                                              WrapMul(SafeMod(y, v.Y), SafeMod(y, v.F4)));
                    e = static_cast<float>(SafeMod(n, v.m7) / static_cast<double>(v.q));
                    break;
                }
                case kRipped: {  // "Ripped Edge"
                    const float s1 = static_cast<float>(vl::Sin1024(
                        static_cast<float>(v.Y * (v.Q8 / (static_cast<double>(WrapMul(x, x)) + v.P8)))));
                    // s2 depends on the product x y alone, so pixels such as (2, 6) and (3, 4)
                    // share it and its ripples follow hyperbolas.
                    const float s2 = static_cast<float>(vl::Sin1024(
                        static_cast<float>(v.F4 * (v.S8 / (static_cast<double>(WrapMul(x, y)) + v.R8)))));
                    e = static_cast<float>((static_cast<double>(s1) - s2) / v.q);
                    break;
                }
                case kGrainy: {  // "Grainy Edge"
                    // u must be drawn before w, and both for every pixel: GeneratorJumpOf counts
                    // exactly two draws per visited pixel.
                    const float u = static_cast<float>(generator.Range(0, static_cast<float>(v.F3)));
                    const float s1 = static_cast<float>(vl::Sin1024(static_cast<float>(static_cast<double>(u) * v.X)));
                    const float w = static_cast<float>(generator.Range(0, static_cast<float>(v.F4)));
                    const float s2 = static_cast<float>(vl::Cos1024(static_cast<float>(static_cast<double>(w) * v.Y)));
                    e = static_cast<float>((static_cast<double>(s1) - s2) / v.q);
                    break;
                }
                case kWoodcut: {  // "Woodcut Edge"
                    // Each set of weights sums to zero, so any grey has cb = cr = 0 and n = 0. The
                    // results stay within 56 and 78 in magnitude, so the 16-bit casts lose
                    // nothing.
                    const int16_t cb = static_cast<int16_t>(ToInt((-19.0 * r0 - 37.0 * g0 + 56.0 * b0) / 256));
                    const int16_t cr = static_cast<int16_t>(ToInt((78.0 * r0 - 65.0 * g0 - 13.0 * b0) / 256));
                    const int32_t n = WrapAdd(SafeMod(WrapMul(v.kr, cr), v.X), SafeMod(WrapMul(v.kb, cb), v.Y));
                    e = static_cast<float>(static_cast<double>(WrapMul(n, 64)) / v.q);
                    break;
                }
                case kCave: {  // "Cave Edge"
                    const float t1 = static_cast<float>(vl::Tan1024(static_cast<float>(SafeDiv(WrapMul(x, v.X), 4))) / 8);
                    // t2 is cut to an integer twice, so neighbouring rows can share a value, while
                    // t1 keeps its fraction.
                    const int32_t t2 = SafeDiv(ToInt(vl::Sin1024(static_cast<float>(SafeDiv(WrapMul(y, v.Y), 8)))), 8);
                    const double V = Abs(static_cast<double>(t1) - t2);
                    e = static_cast<float>(band(V) / v.q);
                    break;
                }
                case kJungle: {  // "Jungle Edge"
                    // rc is a double, so nothing is truncated here, unlike in the row term below:
                    // rc = 10 with X = 3 gives 7.5.
                    const float t1 = static_cast<float>(vl::Tan1024(static_cast<float>(rc * v.X / 4)) / 8);
                    const int32_t t2 = SafeDiv(ToInt(vl::Tan1024(static_cast<float>(SafeDiv(WrapMul(y, v.Y), 8)))), 8);
                    const double V = Abs(static_cast<double>(t1) - t2);
                    e = static_cast<float>(band(V) / v.q);
                    break;
                }
                case kCurved: {  // "Curved Edge"
                    // Coordinates wrap to 16 bits, so column 32768 becomes -32768 for a1 and a2;
                    // rc and theta still use the full values.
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
                    // Each of the four sines is at most 128 in magnitude after its division by 4,
                    // so e stays within 1024 / |q|.
                    e = static_cast<float>(((static_cast<double>(b1) - b2 + s1) / v.q) * 2);
                    break;
                }
                default:
                    // An unnamed mode skips the shape test altogether, so even "Invert" cannot
                    // colour its pixels.
                    named = false;
                    break;
            }

            bool coloured = false;
            if (named) {
                bool k;
                if (v.circular) {
                    const int32_t dx = WrapSub(x, v.cx), dy = WrapSub(y, v.cy);
                    // A positive e enlarges the circle: with rad = 100 and e = 8, a pixel at
                    // distance 105 is still inside. A NaN e makes the comparison false, which also
                    // counts as inside.
                    k = std::sqrt(static_cast<double>(WrapAdd(WrapMul(dx, dx), WrapMul(dy, dy)))) - e > v.rad;
                } else {
                    // Here a positive e shrinks the shape from all four sides, the opposite of the
                    // circle. With W = 200, mx = 20, ox = 0 and e = 5, columns below 25 or above
                    // 195 - 20 + 0 = 175 are outside.
                    k = static_cast<double>(x) - e - v.ox < v.mx || static_cast<double>(y) - e - v.oy < v.my ||
                        static_cast<double>(WrapSub(v.W, x)) - e + v.ox < v.mx ||
                        static_cast<double>(WrapSub(v.H, y)) - e + v.oy < v.my;
                }
                coloured = k != v.invert;
            }

            float cR = r0, cG = g0, cB = b0, alpha = a0;
            if (coloured) {
                cR = Kr;
                cG = Kg;
                cB = Kb;
                alpha = 0;
            }
            auto clamp = [](float c) { return c <= 0 ? 0.0f : (c >= 255 ? 255.0f : c); };
            uint8_t* out = vl::OutputPixel(frame, x, y);
            const float c[3] = {clamp(cR), clamp(cG), clamp(cB)};
            const float in[3] = {r0, g0, b0};
            for (int i = 0; i < 3; ++i) {
                // The weight is the input alpha a0, not the new alpha, which is 0 for coloured
                // pixels. With a0 = 51, c = 100 and in = 50 this stores 20, and the next line adds
                // 40 for 60. Reducing to an integer twice is deliberate to the result: one
                // combined expression could differ by a level.
                out[1 + i] = static_cast<uint8_t>(ToInt(static_cast<double>(c[i]) * a0 / 255));
                out[1 + i] = static_cast<uint8_t>(ToInt((255 - static_cast<double>(a0)) * in[i] / 255 + out[1 + i]));
            }
            out[0] = static_cast<uint8_t>(ToInt(alpha));
        }
    }
}
