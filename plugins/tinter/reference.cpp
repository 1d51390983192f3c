// "Colorize" evaluated literally, pixel by pixel, channel by channel: the yardstick
// the fast routine is held to, byte for byte.
#include <cmath>

#include "effect.h"
#include "frame.h"
#include "tinter.h"
#include "generator.h"

namespace {
vl::Generator* g_generator = nullptr;
}  // namespace

namespace {

using vl::MapRange;
using vl::ToInt;

using namespace tinter;

struct Yuv {
    int32_t y, u, v;
};

inline Yuv ToYuv(int r, int g, int b) {
    return Yuv{(76 * r + 150 * g + 29 * b) / 256, (-19 * r - 37 * g + 56 * b) / 256,
               (78 * r - 65 * g - 13 * b) / 256};
}

// Computes the three results of one pixel; in[] is r, g, b and out[] starts as r, g, b.
template <int M>
inline void Shade(const Setup& s, int32_t x, int32_t y, const int in[3], int32_t out[3]) {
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
        const int32_t Y = ToYuv(r, g, b).y;
        for (int c = 0; c < 3; ++c) {
            const ChannelSliders& k = s.ch[c];
            out[c] = ToInt(static_cast<double>(in[c]) * k.first / k.second +
                           Y * (1.0 - static_cast<double>(k.first) / k.second) + bri);
        }
    } else if constexpr (M == kYuvIntensity) {
        const Yuv yuv = ToYuv(r, g, b);
        for (int c = 0; c < 3; ++c) {
            const ChannelSliders& k = s.ch[c];
            const float mixed = static_cast<float>(in[c] + yuv.v * MapRange(k.first, 0, 255, 0, 32));
            out[c] = ToInt((mixed - yuv.u * MapRange(k.second, 0, 255, 0, 32) + bri) * IN / 255.0 +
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
        const int16_t f = static_cast<int16_t>(ToInt(static_cast<double>(d) * 255.0 / s.width));
        const double divisor = MapRange(IN, 0, 255, 16, 1);
        for (int c = 0; c < 3; ++c) {
            const ChannelSliders& k = s.ch[c];
            const double wave = std::sin((static_cast<double>(k.firstInv) + k.secondInv) / 100.0);
            out[c] = ToInt(in[c] - wave * f / divisor + bri);
        }
    } else if constexpr (M == kBwLimit) {
        const int32_t Y = ToYuv(r, g, b).y;
        for (int c = 0; c < 3; ++c) {
            const ChannelSliders& k = s.ch[c];
            if (in[c] > k.first && in[c] < k.second) out[c] = ToInt(Y + bri);
        }
    } else if constexpr (M == kGreyscale) {
        const float inner = static_cast<float>(g_generator->Range(0, IN));
        const float noise = static_cast<float>(g_generator->Range(0, inner));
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
void RenderModePlain(const vl::Frame& frame, const Setup& s) {
    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        const int in[3] = {p.r, p.g, p.b};
        int32_t result[3] = {p.r, p.g, p.b};
        Shade<M>(s, x, y, in, result);
        vl::StorePixel(out, p.a, vl::AlphaMix(result[0], p.a, p.r), vl::AlphaMix(result[1], p.a, p.g),
                       vl::AlphaMix(result[2], p.a, p.b));
    });
}

// A popup value no choice names (a damaged project) matches no mode: the pixel passes
// through the alpha mix unchanged in colour.
constexpr int kPassThrough = -1;

}  // namespace

void RenderPlain(vl::Generator& generator, PF_ParamDef* params[], PF_LayerDef* output) {
    g_generator = &generator;
    const vl::Frame frame = vl::MakeFrame(params, output);
    const Setup s = ReadSetup(params, output);

    switch (vl::ModeIndex(params[1])) {
        case kRgbIntensity: return RenderModePlain<kRgbIntensity>(frame, s);
        case kColorTuning: return RenderModePlain<kColorTuning>(frame, s);
        case kYuvIntensity: return RenderModePlain<kYuvIntensity>(frame, s);
        case kMagicInvert: return RenderModePlain<kMagicInvert>(frame, s);
        case kTwilight: return RenderModePlain<kTwilight>(frame, s);
        case kFade: return RenderModePlain<kFade>(frame, s);
        case kBwLimit: return RenderModePlain<kBwLimit>(frame, s);
        case kGreyscale: return RenderModePlain<kGreyscale>(frame, s);
        case kCartoonLook: return RenderModePlain<kCartoonLook>(frame, s);
        case kRgbSaturation: return RenderModePlain<kRgbSaturation>(frame, s);
        default: return RenderModePlain<kPassThrough>(frame, s);
    }
}
