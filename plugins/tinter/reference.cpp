// "Colorize" evaluated literally, pixel by pixel, channel by channel: the yardstick
// the fast routine is held to, byte for byte.
#include <cmath>

#include "effect.h"
#include "frame.h"
#include "tinter.h"
#include "generator.h"

namespace {

using vl::MapRange;
using vl::ToInt;

using namespace tinter;

// Computes the three results of one pixel; in[] is r, g, b and out[] starts as r, g, b.
template <int M>
inline void Shade(const Setup& s, vl::Generator& generator, int32_t x, int32_t y, const int in[3], int32_t out[3]) {
    const int r = in[0], g = in[1], b = in[2];
    const float IN = s.intensity;
    const double bri = s.bri;
    if constexpr (M == kRgbIntensity) {
        const int16_t avg = static_cast<int16_t>((r + g + b) / 3);
        for (int c = 0; c < 3; ++c) {
            const ChannelSliders& k = s.ch[c];
            out[c] = ToInt((avg - MapRange(k.second, 0, 255, -127, 128)) *
                               (1.0 - static_cast<double>(IN) / k.firstInv) +
                           static_cast<double>(in[c]) * IN / k.firstInv + bri);
        }
    } else if constexpr (M == kColorTuning) {
        const int32_t Y = Luma(r, g, b);
        for (int c = 0; c < 3; ++c) {
            const ChannelSliders& k = s.ch[c];
            out[c] = ToInt(static_cast<double>(in[c]) * k.first / k.second +
                           Y * (1.0 - static_cast<double>(k.first) / k.second) + bri);
        }
    } else if constexpr (M == kYuvIntensity) {
        const int32_t U = ChromaU(r, g, b), V = ChromaV(r, g, b);
        for (int c = 0; c < 3; ++c) {
            const ChannelSliders& k = s.ch[c];
            const float mixed = static_cast<float>(in[c] + V * MapRange(k.first, 0, 255, 0, 32));
            out[c] = ToInt((mixed - U * MapRange(k.second, 0, 255, 0, 32) + bri) * IN / 255.0 +
                           in[c] * (1.0 - IN / 255.0));
        }
    } else if constexpr (M == kMagicInvert) {
        const float iIN = s.intensityInv;
        for (int c = 0; c < 3; ++c) {
            const ChannelSliders& k = s.ch[c];
            out[c] = ToInt((MapRange(k.first, 0, 255, -128, 128) +
                            std::fabs(static_cast<double>(k.second) - in[c]) + bri) *
                               (1.0 - iIN / 255.0) +
                           static_cast<double>(255 - in[c]) * iIN / 255.0);
        }
    } else if constexpr (M == kTwilight) {
        const float d = DistanceFromMiddle(s, x, y);
        for (int c = 0; c < 3; ++c) {
            const ChannelSliders& k = s.ch[c];
            out[c] = ToInt((in[c] + MapRange(k.first, 0, 255, -255, 255) -
                            (static_cast<double>(d) - k.second + 128.0) * 255.0 / s.halfDiagonal) *
                               IN / 255.0 +
                           in[c] * (1.0 - IN / 255.0) + bri);
        }
    } else if constexpr (M == kFade) {
        const float d = DistanceFromMiddle(s, x, y);
        const int16_t f = FadeStep(d, s.width);
        const double divisor = MapRange(IN, 0, 255, 16, 1);
        for (int c = 0; c < 3; ++c) {
            const ChannelSliders& k = s.ch[c];
            const double wave = std::sin((static_cast<double>(k.firstInv) + k.secondInv) / 100.0);
            out[c] = ToInt(in[c] - wave * f / divisor + bri);
        }
    } else if constexpr (M == kBwLimit) {
        const int32_t Y = Luma(r, g, b);
        for (int c = 0; c < 3; ++c) {
            const ChannelSliders& k = s.ch[c];
            if (in[c] > k.first && in[c] < k.second) out[c] = ToInt(Y + bri);
        }
    } else if constexpr (M == kGreyscale) {
        const float inner = static_cast<float>(generator.Range(0, IN));
        const float noise = static_cast<float>(generator.Range(0, inner));
        const float grey = static_cast<float>(
            (static_cast<double>(r) * s.ch[0].first + static_cast<double>(g) * s.ch[1].first +
             static_cast<double>(b) * s.ch[2].first) /
                255.0 +
            bri);
        out[0] = out[1] = out[2] = ToInt(static_cast<double>(noise) + grey);
    } else if constexpr (M == kCartoonLook) {
        const int16_t bits = static_cast<int16_t>(r | b);
        const float Mi = static_cast<float>(MapRange(IN, 0, 255, 1, 5));
        for (int c = 0; c < 3; ++c) {
            const ChannelSliders& k = s.ch[c];
            out[c] = ToInt((1.0 - 1.0 / Mi) * (bits + MapRange(k.first, 0, 255, -128, 128)) +
                           in[c] / static_cast<double>(Mi) + bri);
        }
    } else if constexpr (M == kRgbSaturation) {
        const int32_t sum = ToInt(static_cast<double>(s.ch[0].second) + s.ch[1].second + s.ch[2].second);
        const int32_t grey = ToInt((static_cast<double>(r) * s.ch[0].second +
                                    static_cast<double>(g) * s.ch[1].second +
                                    static_cast<double>(b) * s.ch[2].second) /
                                   sum);
        for (int c = 0; c < 3; ++c) {
            const ChannelSliders& k = s.ch[c];
            out[c] = ToInt(((100.0 - k.first) * grey + static_cast<double>(in[c]) * k.first) / 100.0 + bri);
        }
    }
}

template <int M>
void RenderModePlain(const vl::Frame& frame, const Setup& s, vl::Generator& generator) {
    ForEachShadedPixel(frame, [&](int32_t x, int32_t y, const int in[3], int32_t out[3]) {
        Shade<M>(s, generator, x, y, in, out);
    });
}

}  // namespace

void RenderPlain(vl::Generator& generator, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame frame = vl::MakeFrame(params, output);
    const Setup s = ReadSetup(params, output);

    switch (ModeOf(params)) {
        case kRgbIntensity: return RenderModePlain<kRgbIntensity>(frame, s, generator);
        case kColorTuning: return RenderModePlain<kColorTuning>(frame, s, generator);
        case kYuvIntensity: return RenderModePlain<kYuvIntensity>(frame, s, generator);
        case kMagicInvert: return RenderModePlain<kMagicInvert>(frame, s, generator);
        case kTwilight: return RenderModePlain<kTwilight>(frame, s, generator);
        case kFade: return RenderModePlain<kFade>(frame, s, generator);
        case kBwLimit: return RenderModePlain<kBwLimit>(frame, s, generator);
        case kGreyscale: return RenderModePlain<kGreyscale>(frame, s, generator);
        case kCartoonLook: return RenderModePlain<kCartoonLook>(frame, s, generator);
        case kRgbSaturation: return RenderModePlain<kRgbSaturation>(frame, s, generator);
        default: return RenderModePlain<kPassThrough>(frame, s, generator);
    }
}
