// "Grattle" evaluated literally, pixel by pixel and channel by channel: the yardstick
// the fast routine is held to, byte for byte.
#include <cmath>
#include <cstdlib>

#include "effect.h"
#include "frame.h"
#include "generator.h"
#include "grattle.h"

using namespace grattle;

void RenderPlain(vl::Generator& generator, PF_ParamDef* params[], PF_LayerDef* output) {
    using vl::ToInt;
    const vl::Frame frame = vl::MakeFrame(params, output);
    const Setup s = ReadSetup(params, output);
    const int mode = s.mode;
    int32_t held[3] = {0, 0, 0};

    auto fetch = [&](int c, int32_t col, int32_t row) { return int32_t(vl::Sample(frame, col, row, c + 1)); };

    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        const int in[3] = {p.r, p.g, p.b};
        const int32_t lum = Luminance(p);
        int32_t v[3] = {p.r, p.g, p.b};
        bool known = true;

        if (mode == kNoiseCreator) {
            int32_t n[3];
            for (int c = 0; c < 3; ++c) {
                if (c > 0 && !s.colored) {
                    n[c] = n[0];
                    continue;
                }
                const float bound = static_cast<float>(double(s.amount) + s.tint[c]);
                const float inner = static_cast<float>(generator.Range(1, bound));
                const float outer = static_cast<float>(generator.Range(1, inner));
                n[c] = ToInt(double(outer) + s.brightness);
                if (double(n[c]) <= double(s.noiseFloor)) n[c] = 0;
            }
            for (int c = 0; c < 3; ++c) v[c] = s.invert ? vl::WrapSub(in[c], n[c]) : vl::WrapAdd(in[c], n[c]);
        } else if (mode == kBrightnessGrain) {
            int32_t n[3];
            for (int c = 0; c < 3; ++c) {
                if (c > 0 && !s.colored) {
                    n[c] = n[0];
                    continue;
                }
                const float bound = static_cast<float>(double(in[c]) + s.density + s.tint[c]);
                const float inner = static_cast<float>(generator.Range(0, bound));
                const float outer = static_cast<float>(generator.Range(0, inner));
                n[c] = ToInt(double(outer) / 2 + lum + s.brightness);
            }
            for (int c = 0; c < 3; ++c) {
                const bool takes = s.invert ? double(in[c]) > double(s.amount) : double(in[c]) < double(s.grainLimit);
                if (takes) v[c] = n[c];
            }
        } else if (mode == kNoisyPainting) {
            int32_t n[3];
            for (int c = 0; c < 3; ++c) {
                if (c > 0 && !s.colored) {
                    n[c] = n[0];
                    continue;
                }
                const float u = static_cast<float>(generator.Range(0, 255));
                const float w = static_cast<float>(generator.Range(0, 1));
                const float sine = static_cast<float>(vl::Sin1024(static_cast<float>(double(u) * s.density)));
                const double cosine = vl::Cos1024(static_cast<float>(double(w) * s.density));
                n[c] = ToInt((sine - cosine + s.tint[c]) / s.paintDivisor + s.brightness);
            }
            for (int c = 0; c < 3; ++c) v[c] = fetch(c, vl::WrapSub(x, n[c]), vl::WrapSub(y, n[c]));
        } else if (mode == kSharpnessNoise) {
            for (int c = 0; c < 3; ++c) {
                const float kc = static_cast<float>(double(s.sharpGain) + s.tint[c]);
                const int32_t S = 5 * fetch(c, x, y) - fetch(c, x, vl::WrapAdd(y, 1)) -
                                  fetch(c, vl::WrapAdd(x, 1), y) - fetch(c, vl::WrapSub(x, 1), y) -
                                  fetch(c, x, vl::WrapSub(y, 1));
                v[c] = ToInt((double(S) + s.brightness) * kc + (1.0 - kc) * in[c]);
            }
        } else if (mode == kOverpainter) {
            const int32_t sx = ToInt(double(x) + s.overpaintShift), sy = ToInt(double(y) + s.overpaintShift);
            if (s.colored) {
                for (int c = 0; c < 3; ++c)
                    if (double(fetch(c, sx, sy)) >= double(in[c]) + s.overpaintMargin)
                        v[c] = ToInt(double(s.colour[c]) + s.brightness);
            } else if (double(fetch(0, sx, sy)) >= double(lum) + s.overpaintMargin) {
                v[0] = v[1] = v[2] = ToInt(128.0 + s.brightness);
            }
        } else if (mode == kMud) {
            const float colRem = FloatRemainder(static_cast<float>(lum), s.mudColumns);
            const float rowRem = FloatRemainder(static_cast<float>(lum), s.mudRows);
            const int32_t sx = ToInt(double(x) + colRem), sy = ToInt(double(y) + rowRem);
            for (int c = 0; c < 3; ++c) {
                int32_t sample = fetch(c, ToInt(double(sx) + s.tint[c]), ToInt(double(sy) + s.tint[c]));
                if (s.invert) sample = 255 - sample;
                v[c] = ToInt(double(sample) + s.brightness);
            }
        } else if (mode == kSlicer) {
            for (int c = 0; c < 3; ++c) {
                if (double(std::abs(in[c] - held[c])) >= double(s.sliceThreshold)) held[c] = in[c];
                v[c] = ToInt(double(held[c]) + s.brightness);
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
            if (s.overlay) {
                const int32_t i = in[c];
                v[c] = i < 128 ? vl::WrapMul(2 * i, v[c]) / 255
                               : 255 - vl::WrapMul(2 * (255 - i), vl::WrapSub(255, v[c])) / 255;
            }
            o[c] = ToInt(double(v[c]) * s.blending / 255 + in[c] * (1 - double(s.blending) / 255));
        }
        vl::StorePixel(out, p.a, vl::AlphaMix(o[0], p.a, p.r), vl::AlphaMix(o[1], p.a, p.g),
                       vl::AlphaMix(o[2], p.a, p.b));
    });
}
