// "Colorize"'s per-frame formula tables and the per-pixel forms built on them: the path
// for frames the fast rows do not serve (and for small ones, where filling the
// whole-result tables would cost more than it saves).
#include <cmath>
#include <cstdint>

#include "frame.h"
#include "generator.h"
#include "tinter.h"
#include "vlmath.h"
#include "working_state.h"

namespace tinter {
namespace {

using vl::MapRange;
using vl::ToInt;

// Computes the three results of one pixel; in[] is r, g, b and out[] starts as r, g, b.
template <int M>
inline void Shade(const Setup& s, const FormulaTables& t, vl::Generator& generator, int32_t x, int32_t y,
                  const int in[3], int32_t out[3]) {
    const int r = in[0], g = in[1], b = in[2];
    const double bri = s.bri;
    // Only the branch for M is compiled. kPassThrough matches none of them, so out keeps the input
    // colours it started with.
    if constexpr (M == kRgbIntensity) {
        const int avg = (r + g + b) / 3;
        for (int c = 0; c < 3; ++c) out[c] = ToInt(t.byShared[c][avg] + t.byChannel[c][in[c]] + bri);
    } else if constexpr (M == kColorTuning) {
        const int32_t Y = Luma(r, g, b);
        for (int c = 0; c < 3; ++c) out[c] = ToInt(t.byChannel[c][in[c]] + t.byShared[c][Y] + bri);
    } else if constexpr (M == kYuvIntensity) {
        // Chroma can be negative, so the minimum is subtracted to get a table index;
        // FillFormulaTables adds it back when it computes each entry.
        const int32_t U = ChromaU(r, g, b) - kUMin, V = ChromaV(r, g, b) - kVMin;
        for (int c = 0; c < 3; ++c) {
            // The sum is rounded to float before the U term is subtracted. The reference rounds at
            // the same point, and dropping the cast could change the truncated result.
            const float mixed = static_cast<float>(in[c] + t.byShared[c][V]);
            out[c] = ToInt((mixed - t.byU[c][U] + bri) * s.intensity / 255.0 + t.byChannel[c][in[c]]);
        }
    } else if constexpr (M == kMagicInvert) {
        for (int c = 0; c < 3; ++c) out[c] = t.result[c][in[c]];
    } else if constexpr (M == kTwilight) {
        const double d = DistanceFromMiddle(s, x, y);
        for (int c = 0; c < 3; ++c) {
            // The fall-off depends on position, so it is computed here and not tabled. With second
            // at 128 it runs from 0 in the middle to 255 at a distance of halfDiagonal.
            const double fall = (d - s.ch[c].second + 128.0) * 255.0 / s.halfDiagonal;
            out[c] = ToInt((t.byShared[c][in[c]] - fall) * s.intensity / 255.0 + t.byChannel[c][in[c]] + bri);
        }
    } else if constexpr (M == kFade) {
        const int16_t f = FadeStep(DistanceFromMiddle(s, x, y), s.width);
        for (int c = 0; c < 3; ++c) out[c] = ToInt(in[c] - t.fadeWave[c] * f / t.fadeDivisor + bri);
    } else if constexpr (M == kBwLimit) {
        const int32_t Y = Luma(r, g, b);
        // Channels outside their limits are not written and so keep their input value, without
        // brightness.
        for (int c = 0; c < 3; ++c)
            if (t.inside[c][in[c]]) out[c] = t.result[0][Y];
    } else if constexpr (M == kGreyscale) {
        // The first draw sets the upper bound of the second, so their order matters. Each pixel
        // takes exactly two draws, the count GeneratorJumpOf relies on to work out how far a frame
        // moves the generator.
        const float inner = static_cast<float>(generator.Range(0, s.intensity));
        const float noise = static_cast<float>(generator.Range(0, inner));
        const float grey = static_cast<float>((t.weight[0][r] + t.weight[1][g] + t.weight[2][b]) / 255.0 + bri);
        out[0] = out[1] = out[2] = ToInt(static_cast<double>(noise) + grey);
    } else if constexpr (M == kCartoonLook) {
        const int bits = r | b;
        for (int c = 0; c < 3; ++c) out[c] = ToInt(t.byShared[c][bits] + t.byChannel[c][in[c]] + bri);
    } else if constexpr (M == kRgbSaturation) {
        const int32_t sum = ToInt(static_cast<double>(s.ch[0].second) + s.ch[1].second + s.ch[2].second);
        // The weights are doubles, so a sum of 0 makes a floating-point division with an infinite
        // or not-a-number result, which ToInt then has to convert.
        const int32_t grey = ToInt((t.weight[0][r] + t.weight[1][g] + t.weight[2][b]) / sum);
        for (int c = 0; c < 3; ++c)
            out[c] = ToInt(((100.0 - s.ch[c].first) * grey + t.byChannel[c][in[c]]) / 100.0 + bri);
    }
}

// Making the mode a template argument settles the choice once per frame instead of once per pixel.
// The generator is passed by reference so its state carries on from pixel to pixel.
template <int M>
void RenderMode(const vl::Frame& frame, const Setup& s, const FormulaTables& t, vl::Generator& generator) {
    ForEachShadedPixel(frame, [&](int32_t x, int32_t y, const int in[3], int32_t out[3]) {
        Shade<M>(s, t, generator, x, y, in, out);
    });
}

}  // namespace

// Has to run for the same mode and setup before any renderer reads the tables. Apart from
// fadeDivisor, only the entries the given mode uses are written; the rest keep their old contents.
// Brightness is mostly left out and added per pixel, except where a whole result is tabled.
void FillFormulaTables(int mode, const Setup& s, FormulaTables& t) {
    const double IN = s.intensity;
    // Maps intensity 0 to 16 and 255 to 1, so a higher intensity divides the fade less and makes
    // it stronger.
    t.fadeDivisor = MapRange(s.intensity, 0, 255, 16, 1);
    for (int c = 0; c < 3; ++c) {
        const ChannelSliders& k = s.ch[c];
        for (int v = 0; v < 256; ++v) {
            switch (mode) {
                case kRgbIntensity:
                    // When intensity equals firstInv the shared factor is 0 and the channel part
                    // is v itself, so the pixel changes by brightness alone.
                    t.byShared[c][v] = (static_cast<int16_t>(v) - MapRange(k.second, 0, 255, -127, 128)) *
                                       (1.0 - IN / k.firstInv);
                    t.byChannel[c][v] = static_cast<double>(v) * IN / k.firstInv;
                    break;
                case kColorTuning:
                    // Equal sliders give v here and 0 in the shared part, which leaves the colour
                    // unchanged apart from brightness.
                    t.byChannel[c][v] = static_cast<double>(v) * k.first / k.second;
                    t.byShared[c][v] = v * (1.0 - static_cast<double>(k.first) / k.second);
                    break;
                case kYuvIntensity:
                    t.byChannel[c][v] = v * (1.0 - IN / 255.0);
                    break;
                case kMagicInvert:
                    // The whole result is tabled, brightness included. With intensityInv at 255
                    // the first factor is 0 and the result is 255 - v, so brightness has no effect
                    // there.
                    t.result[c][v] = ToInt((MapRange(k.first, 0, 255, -128, 128) +
                                            std::fabs(static_cast<double>(k.second) - v) + s.bri) *
                                               (1.0 - s.intensityInv / 255.0) +
                                           static_cast<double>(255 - v) * s.intensityInv / 255.0);
                    break;
                case kTwilight:
                    t.byShared[c][v] = v + MapRange(k.first, 0, 255, -255, 255);
                    t.byChannel[c][v] = v * (1.0 - IN / 255.0);
                    break;
                case kBwLimit:
                    // Both limits are exclusive: a value equal to either slider is outside, and
                    // nothing is inside when first is not below second.
                    t.inside[c][v] = v > k.first && v < k.second;
                    t.result[c][v] = ToInt(v + static_cast<double>(s.bri));  // indexed by luma
                    break;
                case kGreyscale:
                    t.weight[c][v] = static_cast<double>(v) * k.first;
                    break;
                case kCartoonLook: {
                    // Mi is 1 at intensity 0, where the shared factor vanishes and v is kept. At
                    // 255 it is 5: with first = 0, bits = 200 and v = 100 the sum is 0.8 * 72 + 20
                    // = 77.6, truncated to 77 without brightness.
                    const float Mi = static_cast<float>(MapRange(s.intensity, 0, 255, 1, 5));
                    t.byShared[c][v] = (1.0 - 1.0 / Mi) * (static_cast<int16_t>(v) + MapRange(k.first, 0, 255, -128, 128));
                    t.byChannel[c][v] = v / static_cast<double>(Mi);
                    break;
                }
                case kRgbSaturation:
                    t.weight[c][v] = static_cast<double>(v) * k.second;
                    t.byChannel[c][v] = static_cast<double>(v) * k.first;
                    break;
                default:
                    break;
            }
        }
        // The angle is in radians, so the wave can turn negative and the fade then lightens: 255 +
        // 255 gives sin(5.1), about -0.93.
        if (mode == kFade) t.fadeWave[c] = std::sin((static_cast<double>(k.firstInv) + k.secondInv) / 100.0);
        if (mode == kYuvIntensity) {
            // These two tables are indexed by shifted chroma, not by a byte, so they are filled
            // outside the 0..255 loop.
            for (int u = 0; u < kUCount; ++u) t.byU[c][u] = (u + kUMin) * MapRange(k.second, 0, 255, 0, 32);
            for (int v = 0; v < kVCount; ++v) t.byShared[c][v] = (v + kVMin) * MapRange(k.first, 0, 255, 0, 32);
        }
    }
}

// The tables must have been filled for this same mode. Only kGreyscale advances the generator.
void RenderPerPixel(int mode, const vl::Frame& frame, const Setup& s, const FormulaTables& t, vl::Generator& generator) {
    switch (mode) {
        case kRgbIntensity: return RenderMode<kRgbIntensity>(frame, s, t, generator);
        case kColorTuning: return RenderMode<kColorTuning>(frame, s, t, generator);
        case kYuvIntensity: return RenderMode<kYuvIntensity>(frame, s, t, generator);
        case kMagicInvert: return RenderMode<kMagicInvert>(frame, s, t, generator);
        case kTwilight: return RenderMode<kTwilight>(frame, s, t, generator);
        case kFade: return RenderMode<kFade>(frame, s, t, generator);
        case kBwLimit: return RenderMode<kBwLimit>(frame, s, t, generator);
        case kGreyscale: return RenderMode<kGreyscale>(frame, s, t, generator);
        case kCartoonLook: return RenderMode<kCartoonLook>(frame, s, t, generator);
        case kRgbSaturation: return RenderMode<kRgbSaturation>(frame, s, t, generator);
        default: return RenderMode<kPassThrough>(frame, s, t, generator);
    }
}

}  // namespace tinter
