// "Vuriduvore", evaluated literally: every pixel in loop order, every formula as
// written, no tables and no hoisting. The fast Render must match it byte for byte.
#include <cmath>
#include <cstdint>

#include "effect.h"
#include "frame.h"
#include "vlmath.h"
#include "generator.h"

namespace {
vl::Generator* g_generator = nullptr;
}  // namespace

using vl::ToInt;
using vl::WrapAdd;
using vl::WrapMul;
using vl::WrapSub;

void RenderPlain(vl::Generator& generator, PF_ParamDef* params[], PF_LayerDef* output) {
    g_generator = &generator;
    const vl::Frame f = vl::MakeFrame(params, output);
    const int16_t m = vl::ModeIndex(params[1]);

    int32_t K[8];
    for (int i = 0; i < 8; ++i) K[i] = ToInt(static_cast<float>(params[2 + i]->u.fs_d.value));
    auto key = [&](int32_t v) { return K[static_cast<uint32_t>(v) & 7u]; };
    const int32_t k1 = K[0], k2 = K[1], k3 = K[2], k4 = K[3], k5 = K[4], k6 = K[5], k7 = K[6], k8 = K[7];

    const int32_t hw = output->width / 2;
    const int32_t hh = output->height / 2;
    int32_t P = 0;  // the chain of "Noise Encryption"

    for (int32_t y = 0; y < f.height; ++y) {
        for (int32_t x = 0; x < f.cols; ++x) {
            const vl::Pixel in = vl::ReadInput(f, x, y);
            const int32_t R0 = in.r, G0 = in.g, B0 = in.b;
            const int32_t dx = WrapSub(x, hw), dy = WrapSub(y, hh);
            const int32_t dd = WrapAdd(WrapMul(dx, dx), WrapMul(dy, dy));
            const double r = std::sqrt(static_cast<double>(dd));
            const int32_t xy = WrapMul(x, y);

            int32_t R = R0, G = G0, B = B0;
            if (m == 0) {
                R = ((WrapMul(k1, k2) ^ WrapMul(k7, k8)) >> 8) ^ R0;
                G = ((WrapMul(k3, k4) ^ WrapMul(k7, k8)) >> 8) ^ G0;
                B = ((WrapMul(k5, k6) ^ WrapMul(k7, k8)) >> 8) ^ B0;
            } else if (m == 1) {
                const int16_t t = static_cast<int16_t>(ToInt(r));
                R = R0 ^ key(WrapMul(t, x));
                G = G0 ^ key(WrapMul(t, x));
                B = B0 ^ key(WrapMul(t, x));
            } else if (m == 2) {
                const float alpha = static_cast<float>(
                    vl::PointAngle(static_cast<float>(x), static_cast<float>(y), static_cast<float>(hw),
                                   static_cast<float>(hh)) *
                    1024.0 / 360.0);
                const int32_t n = ToInt(std::fabs(static_cast<double>(alpha)));
                R = R0 ^ key(ToInt(r * n));
                G = G0 ^ key(ToInt(r * n));
                B = B0 ^ key(ToInt(r * n));
            } else if (m == 3) {
                const int32_t s = WrapAdd(k7, k8);
                R = ((WrapMul(k1, k2) ^ s) >> (x % 9 + 8)) ^ R0;
                G = ((WrapMul(k3, k4) ^ s) >> (y % 9 + 8)) ^ G0;
                B = ((WrapMul(k5, k6) ^ s) >> (ToInt(r) % 9 + 8)) ^ B0;
            } else if (m == 4) {
                const float alpha = static_cast<float>(
                    vl::PointAngle(static_cast<float>(x), static_cast<float>(y), static_cast<float>(hw),
                                   static_cast<float>(hh)) *
                    1024.0 / 360.0);
                const int32_t n = ToInt(std::fabs(static_cast<double>(alpha)));
                R = R0 ^ key(WrapMul(ToInt(r), x));
                G = G0 ^ key(ToInt(r * n));
                B = ((WrapMul(k5, k6) ^ WrapMul(k7, k8)) >> 8) ^ B0;
            } else if (m == 5) {
                R = R0 ^ key(xy);
                G = G0 ^ key(xy);
                B = B0 ^ key(xy);
            } else if (m == 6) {
                R = R0 ^ key(ToInt(vl::Sin1024(static_cast<float>(r * y))));
                G = G0 ^ key(ToInt(vl::Cos1024(static_cast<float>(xy))));
                B = B0 ^ key(ToInt(vl::Tan1024(static_cast<float>(r * x))));
            } else if (m == 7) {
                const int32_t q = ToInt(std::sqrt(r * static_cast<double>(xy)));
                R = R0 ^ key(q);
                G = G0 ^ key(q);
                B = B0 ^ key(q);
            } else if (m == 8) {
                const int32_t q = ToInt(std::sqrt(r * static_cast<double>(xy)));
                R = R0 ^ key(WrapAdd(q, P));
                G = G0 ^ key(WrapAdd(q, R));
                B = B0 ^ key(WrapAdd(q, G));
                P = B;
            } else if (m == 9) {
                const double s = std::sqrt(r * static_cast<double>(xy));
                const int32_t b = vl::Sample(f, WrapSub(x, 1), y, 3);
                R = R0 ^ key(ToInt(b + s));
                G = G0 ^ key(ToInt(s + R0));
                B = B0 ^ key(ToInt(s + G0));
            } else if (m == 10) {
                g_generator->Seed(static_cast<uint32_t>(k8));
                const int32_t i = ToInt(g_generator->Range(0, 6));  // 0..2
                R = R0 ^ K[i];
                G = G0 ^ K[i];
                B = B0 ^ K[i];
            } else if (m == 11) {
                g_generator->Seed(static_cast<uint32_t>(k8));
                const int32_t j = ToInt(g_generator->Range(0, 255));  // 0..127: wrapped onto the keys
                R = R0 ^ G0;
                G = G0 ^ B0;
                B = B0 ^ key(j);
            } else if (m == 12) {
                g_generator->Seed(static_cast<uint32_t>(k8));
                const int32_t j = ToInt(g_generator->Range(0, 255));
                B = B0 ^ key(j);
                G = G0 ^ B;
                R = R0 ^ G;
            }

            uint8_t* out = vl::OutputPixel(f, x, y);
            vl::StorePixel(out, in.a, vl::AlphaMix(vl::Clamp255(R), in.a, R0),
                           vl::AlphaMix(vl::Clamp255(G), in.a, G0), vl::AlphaMix(vl::Clamp255(B), in.a, B0));
        }
    }
}
