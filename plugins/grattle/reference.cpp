// "Grattle" evaluated literally, pixel by pixel and channel by channel: the yardstick
// the fast routine is held to, byte for byte.
#include <cmath>
#include <cstdlib>

#include "effect.h"
#include "frame.h"
#include "grattle.h"
#include "generator.h"

namespace {
vl::Generator* g_generator = nullptr;
}  // namespace

namespace {

using vl::MapRange;
using vl::ToInt;

}  // namespace

void RenderPlain(vl::Generator& generator, PF_ParamDef* params[], PF_LayerDef* output) {
    g_generator = &generator;
    const vl::Frame frame = vl::MakeFrame(params, output);
    auto slider = [&](int index) { return static_cast<float>(params[index]->u.fs_d.value); };
    auto checkbox = [&](int index) { return (params[index]->u.bd.value & 0xFFFF) != 0; };

    const int mode = vl::ModeIndex(params[1]);
    const float Am = slider(2), De = slider(3), Br = slider(4), Bl = slider(5);
    const bool invert = checkbox(6), colored = checkbox(7), overlay = checkbox(8);
    const PF_Pixel colour = params[9]->u.cd.value;
    const int K[3] = {colour.red, colour.green, colour.blue};
    const int32_t W = output->width, H = output->height;

    float d[3] = {0, 0, 0};
    if (colored) {
        const int avg = (K[0] + K[1] + K[2]) / 3;
        for (int c = 0; c < 3; ++c) d[c] = static_cast<float>(K[c] - avg);
    }
    const float T0 = static_cast<float>(MapRange(De, 0, 255, 255, 0));
    const float s4 = static_cast<float>(MapRange(De, 0, 255, -16, 16));
    const float t4 = static_cast<float>(MapRange(Am, 0, 255, 128, 0));
    const float P2 = static_cast<float>(MapRange(Am, 0, 255, 255, 1));
    const float T6 = static_cast<float>(MapRange(Am, 0, 255, 1, 128));
    const float A1 = static_cast<float>(255.0 - Am);
    int32_t held[3] = {0, 0, 0};

    auto fetch = [&](int c, int32_t col, int32_t row) { return int32_t(vl::Sample(frame, col, row, c + 1)); };

    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        const int in[3] = {p.r, p.g, p.b};
        const int32_t lum = (76 * p.r + 150 * p.g + 29 * p.b) / 256;
        int32_t v[3] = {p.r, p.g, p.b};
        bool known = true;

        if (mode == 0) {
            int32_t n[3];
            for (int c = 0; c < 3; ++c) {
                if (c > 0 && !colored) {
                    n[c] = n[0];
                    continue;
                }
                const float inner = static_cast<float>(g_generator->Range(1, static_cast<float>(double(Am) + d[c])));
                const float outer = static_cast<float>(g_generator->Range(1, inner));
                n[c] = ToInt(double(outer) + Br);
                if (double(n[c]) <= double(T0)) n[c] = 0;
            }
            for (int c = 0; c < 3; ++c) v[c] = invert ? vl::WrapSub(in[c], n[c]) : vl::WrapAdd(in[c], n[c]);
        } else if (mode == 1) {
            int32_t n[3];
            for (int c = 0; c < 3; ++c) {
                if (c > 0 && !colored) {
                    n[c] = n[0];
                    continue;
                }
                const float inner = static_cast<float>(g_generator->Range(0, static_cast<float>(double(in[c]) + De + d[c])));
                const float outer = static_cast<float>(g_generator->Range(0, inner));
                n[c] = ToInt(double(outer) / 2 + lum + Br);
            }
            for (int c = 0; c < 3; ++c) {
                const bool takes = invert ? double(in[c]) > double(Am) : double(in[c]) < double(A1);
                if (takes) v[c] = n[c];
            }
        } else if (mode == 2) {
            int32_t n[3];
            for (int c = 0; c < 3; ++c) {
                if (c > 0 && !colored) {
                    n[c] = n[0];
                    continue;
                }
                const float u = static_cast<float>(g_generator->Range(0, 255));
                const float w = static_cast<float>(g_generator->Range(0, 1));
                const float s = static_cast<float>(vl::Sin1024(static_cast<float>(double(u) * De)));
                n[c] = ToInt((s - vl::Cos1024(static_cast<float>(double(w) * De)) + d[c]) / P2 + Br);
            }
            for (int c = 0; c < 3; ++c) v[c] = fetch(c, vl::WrapSub(x, n[c]), vl::WrapSub(y, n[c]));
        } else if (mode == 3) {
            const float k = static_cast<float>(MapRange(Am, 0, 255, 1, 64));
            for (int c = 0; c < 3; ++c) {
                const float kc = static_cast<float>(double(k) + d[c]);
                const int32_t S = 5 * fetch(c, x, y) - fetch(c, x, vl::WrapAdd(y, 1)) -
                                  fetch(c, vl::WrapAdd(x, 1), y) - fetch(c, vl::WrapSub(x, 1), y) -
                                  fetch(c, x, vl::WrapSub(y, 1));
                v[c] = ToInt((double(S) + Br) * kc + (1.0 - kc) * in[c]);
            }
        } else if (mode == 4) {
            const int32_t sx = ToInt(double(x) + s4), sy = ToInt(double(y) + s4);
            if (colored) {
                for (int c = 0; c < 3; ++c)
                    if (double(fetch(c, sx, sy)) >= double(in[c]) + t4) v[c] = ToInt(double(K[c]) + Br);
            } else if (double(fetch(0, sx, sy)) >= double(lum) + t4) {
                v[0] = v[1] = v[2] = ToInt(128.0 + Br);
            }
        } else if (mode == 5) {
            const float colRem = FloatRemainder(static_cast<float>(lum), static_cast<float>(MapRange(Am, 0, 255, 0, float(W))));
            const float rowRem = FloatRemainder(static_cast<float>(lum), static_cast<float>(MapRange(De, 0, 255, 0, float(H))));
            const int32_t sx = ToInt(double(x) + colRem), sy = ToInt(double(y) + rowRem);
            for (int c = 0; c < 3; ++c) {
                int32_t s = fetch(c, ToInt(double(sx) + d[c]), ToInt(double(sy) + d[c]));
                if (invert) s = 255 - s;
                v[c] = ToInt(double(s) + Br);
            }
        } else if (mode == 6) {
            for (int c = 0; c < 3; ++c) {
                if (double(std::abs(in[c] - held[c])) >= double(T6)) held[c] = in[c];
                v[c] = ToInt(double(held[c]) + Br);
            }
        } else {
            known = false;  // a popup value no choice names: the colour passes unchanged
        }

        int32_t o[3];
        for (int c = 0; c < 3; ++c) {
            if (!known) {
                o[c] = in[c];
                continue;
            }
            if (overlay) {
                const int32_t i = in[c];
                v[c] = i < 128 ? vl::WrapMul(2 * i, v[c]) / 255
                               : 255 - vl::WrapMul(2 * (255 - i), vl::WrapSub(255, v[c])) / 255;
            }
            o[c] = ToInt(double(v[c]) * Bl / 255 + in[c] * (1 - double(Bl) / 255));
        }
        vl::StorePixel(out, p.a, vl::AlphaMix(o[0], p.a, p.r), vl::AlphaMix(o[1], p.a, p.g),
                       vl::AlphaMix(o[2], p.a, p.b));
    });
}
