// "Vuriduvore", evaluated literally: every pixel in loop order, every formula as
// written, no tables and no hoisting. The fast Render must match it byte for byte.
#include <cmath>
#include <cstdint>

#include "effect.h"
#include "frame.h"
#include "generator.h"
#include "veilwork.h"
#include "vlmath.h"

using vl::ToInt;
using vl::WrapAdd;
using vl::WrapMul;
using vl::WrapSub;

void RenderPlain(vl::Generator& generator, PF_ParamDef* params[], PF_LayerDef* output) {
    using namespace veilwork;
    const vl::Frame f = vl::MakeFrame(params, output);
    const int m = ModeOf(params);
    const Setup s = ReadSetup(params, output);
    auto key = [&](int32_t v) { return Key(s, v); };
    int32_t P = 0;  // the chain of "Noise Encryption"

    for (int32_t y = 0; y < f.height; ++y) {
        for (int32_t x = 0; x < f.cols; ++x) {
            const vl::Pixel in = vl::ReadInput(f, x, y);
            const int32_t R0 = in.r, G0 = in.g, B0 = in.b;
            const double r = Distance(RowOffsetSquared(y, s.hh), x, s.hw);
            const int32_t xy = WrapMul(x, y);

            int32_t R = R0, G = G0, B = B0;
            if (m == kColor) {
                R = s.colorR ^ R0;
                G = s.colorG ^ G0;
                B = s.colorB ^ B0;
            } else if (m == kRadial) {
                const int16_t t = static_cast<int16_t>(ToInt(r));
                R = R0 ^ key(WrapMul(t, x));
                G = G0 ^ key(WrapMul(t, x));
                B = B0 ^ key(WrapMul(t, x));
            } else if (m == kRandix) {
                const int32_t n = AngleUnits(x, y, s);
                R = R0 ^ key(ToInt(r * n));
                G = G0 ^ key(ToInt(r * n));
                B = B0 ^ key(ToInt(r * n));
            } else if (m == kWeak) {
                R = (s.weakR >> WeakShift(x)) ^ R0;
                G = (s.weakG >> WeakShift(y)) ^ G0;
                B = (s.weakB >> WeakShift(ToInt(r))) ^ B0;
            } else if (m == kMixed) {
                const int32_t n = AngleUnits(x, y, s);
                R = R0 ^ key(WrapMul(ToInt(r), x));
                G = G0 ^ key(ToInt(r * n));
                B = s.colorB ^ B0;
            } else if (m == kNail) {
                R = R0 ^ key(xy);
                G = G0 ^ key(xy);
                B = B0 ^ key(xy);
            } else if (m == kSinus) {
                R = R0 ^ key(ToInt(vl::Sin1024(static_cast<float>(r * y))));
                G = G0 ^ key(ToInt(vl::Cos1024(static_cast<float>(xy))));
                B = B0 ^ key(ToInt(vl::Tan1024(static_cast<float>(r * x))));
            } else if (m == kMoire) {
                const int32_t q = ToInt(std::sqrt(r * static_cast<double>(xy)));
                R = R0 ^ key(q);
                G = G0 ^ key(q);
                B = B0 ^ key(q);
            } else if (m == kNoiseEncryption) {
                const int32_t q = ToInt(std::sqrt(r * static_cast<double>(xy)));
                R = R0 ^ key(WrapAdd(q, P));
                G = G0 ^ key(WrapAdd(q, R));
                B = B0 ^ key(WrapAdd(q, G));
                P = B;
            } else if (m == kNoiseDecryption) {
                const double root = std::sqrt(r * static_cast<double>(xy));
                const int32_t b = vl::Sample(f, WrapSub(x, 1), y, 3);
                R = R0 ^ key(ToInt(b + root));
                G = G0 ^ key(ToInt(root + R0));
                B = B0 ^ key(ToInt(root + G0));
            } else if (m == kErode) {
                generator.Seed(static_cast<uint32_t>(s.K[kKeyCount - 1]));
                const int32_t i = ToInt(generator.Range(0, 6));  // 0..2
                R = R0 ^ s.K[i];
                G = G0 ^ s.K[i];
                B = B0 ^ s.K[i];
            } else if (m == kCrossEncryption) {
                generator.Seed(static_cast<uint32_t>(s.K[kKeyCount - 1]));
                const int32_t j = ToInt(generator.Range(0, 255));  // 0..127: wrapped onto the keys
                R = R0 ^ G0;
                G = G0 ^ B0;
                B = B0 ^ key(j);
            } else if (m == kCrossDecryption) {
                generator.Seed(static_cast<uint32_t>(s.K[kKeyCount - 1]));
                const int32_t j = ToInt(generator.Range(0, 255));
                B = B0 ^ key(j);
                G = G0 ^ B;
                R = R0 ^ G;
            }

            Store(vl::OutputPixel(f, x, y), in, R, G, B);
        }
    }
}
