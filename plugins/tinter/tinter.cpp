// "Colorize": ten per-pixel colour transforms steered by six colour sliders,
// a brightness and an intensity, mixed back with the source by its alpha.
#include <cmath>

#include "effect.h"
#include "frame.h"
#include "params.h"

namespace {

using vl::MapRange;
using vl::ToInt;

const vl::ParamSpec kParams[] = {
    vl::Popup("Effect",
              "RGB Intensity|Color Tuning|YUV Intensity|Magic Invert|Twilight|Fade|b&w Limit|"
              "Greyscale|Cartoon Look|RGB Saturation"),
    vl::FloatSlider("Red1", 0, 255, 194, 2),
    vl::FloatSlider("Green1", 0, 255, 216, 2),
    vl::FloatSlider("Blue1", 1, 255, 75, 2),
    vl::FloatSlider("Red2", 0, 255, 112, 2),
    vl::FloatSlider("Green2", 0, 255, 138, 2),
    vl::FloatSlider("Blue2", 0, 255, 72, 2),
    vl::FloatSlider("Brightness", 0, 255, 128, 2),
    vl::FloatSlider("Intensity", 0, 255, 229, 2),
};

enum Mode {
    kRgbIntensity,
    kColorTuning,
    kYuvIntensity,
    kMagicInvert,
    kTwilight,
    kFade,
    kBwLimit,
    kGreyscale,
    kCartoonLook,
    kRgbSaturation,
};

// One channel's sliders: Red1/Red2 for red, Green1/Green2 for green, Blue1/Blue2 for blue.
struct ChannelSliders {
    float first, second;          // Red1, Red2
    float firstInv, secondInv;    // 255 - Red1, 255 - Red2
};

struct Setup {
    ChannelSliders ch[3];
    float intensity, intensityInv, bri;
    // Twilight and Fade measure from the frame middle.
    int32_t hw, hh;
    float halfDiagonal;
    int32_t width;
};

// Luma and the two colour differences, each an integer division truncated toward zero.
constexpr int kUMin = -56, kVMin = -78;  // lowest U and V of any pixel
inline int32_t Luma(int r, int g, int b) { return (76 * r + 150 * g + 29 * b) / 256; }
inline int32_t ChromaU(int r, int g, int b) { return (-19 * r - 37 * g + 56 * b) / 256; }
inline int32_t ChromaV(int r, int g, int b) { return (78 * r - 65 * g - 13 * b) / 256; }

inline float DistanceFromMiddle(const Setup& s, int32_t x, int32_t y) {
    const int32_t dx = vl::WrapSub(x, s.hw), dy = vl::WrapSub(y, s.hh);
    const int32_t dd = vl::WrapAdd(vl::WrapMul(dx, dx), vl::WrapMul(dy, dy));
    return static_cast<float>(std::sqrt(static_cast<double>(dd)));
}

// Per-frame terms of the formulas, indexed by the one byte (or luma, chroma, average)
// they depend on. Each entry is the exact double the formula forms at that point, so
// adding them in the formula's order gives the same result as evaluating it per pixel.
struct Tables {
    double byChannel[3][256];  // a term of the pixel's own channel value
    double byShared[3][256];   // a term of a value shared by the channels (avg, luma, r | b)
    double byU[3][112];        // mode 2: U times the channel's second map
    int32_t result[3][256];    // modes whose whole result depends on the channel value
    bool inside[3][256];       // mode 6: value strictly between the channel's sliders
    double weight[3][256];     // grey weights: channel value times its slider
    double fadeWave[3];        // Fade: the sine of the channel's inverted sliders
    double fadeDivisor;
};
Tables g_tables;

void FillTables(int mode, const Setup& s) {
    Tables& t = g_tables;
    const double IN = s.intensity;
    t.fadeDivisor = MapRange(s.intensity, 0, 255, 16, 1);
    for (int c = 0; c < 3; ++c) {
        const ChannelSliders& k = s.ch[c];
        for (int v = 0; v < 256; ++v) {
            switch (mode) {
                case kRgbIntensity:
                    t.byShared[c][v] = (static_cast<int16_t>(v) - MapRange(k.second, 0, 255, -127, 128)) *
                                       (1.0 - IN / k.firstInv);
                    t.byChannel[c][v] = static_cast<double>(v) * IN / k.firstInv;
                    break;
                case kColorTuning:
                    t.byChannel[c][v] = static_cast<double>(v) * k.first / k.second;
                    t.byShared[c][v] = v * (1.0 - static_cast<double>(k.first) / k.second);
                    break;
                case kYuvIntensity:
                    t.byChannel[c][v] = v * (1.0 - IN / 255.0);
                    break;
                case kMagicInvert:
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
                    t.inside[c][v] = v > k.first && v < k.second;
                    t.result[c][v] = ToInt(v + static_cast<double>(s.bri));  // indexed by luma
                    break;
                case kGreyscale:
                    t.weight[c][v] = static_cast<double>(v) * k.first;
                    break;
                case kCartoonLook: {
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
        if (mode == kFade) t.fadeWave[c] = std::sin((static_cast<double>(k.firstInv) + k.secondInv) / 100.0);
        if (mode == kYuvIntensity) {
            for (int u = 0; u < 112; ++u) t.byU[c][u] = (u + kUMin) * MapRange(k.second, 0, 255, 0, 32);
            for (int v = 0; v < 156; ++v) t.byShared[c][v] = (v + kVMin) * MapRange(k.first, 0, 255, 0, 32);
        }
    }
}

// Computes the three results of one pixel; in[] is r, g, b and out[] starts as r, g, b.
template <int M>
inline void Shade(const Setup& s, int32_t x, int32_t y, const int in[3], int32_t out[3]) {
    const Tables& t = g_tables;
    const int r = in[0], g = in[1], b = in[2];
    const double bri = s.bri;
    if constexpr (M == kRgbIntensity) {
        const int avg = (r + g + b) / 3;
        for (int c = 0; c < 3; ++c) out[c] = ToInt(t.byShared[c][avg] + t.byChannel[c][in[c]] + bri);
    } else if constexpr (M == kColorTuning) {
        const int32_t Y = Luma(r, g, b);
        for (int c = 0; c < 3; ++c) out[c] = ToInt(t.byChannel[c][in[c]] + t.byShared[c][Y] + bri);
    } else if constexpr (M == kYuvIntensity) {
        const int32_t U = ChromaU(r, g, b) - kUMin, V = ChromaV(r, g, b) - kVMin;
        for (int c = 0; c < 3; ++c) {
            const float mixed = static_cast<float>(in[c] + t.byShared[c][V]);
            out[c] = ToInt((mixed - t.byU[c][U] + bri) * s.intensity / 255.0 + t.byChannel[c][in[c]]);
        }
    } else if constexpr (M == kMagicInvert) {
        for (int c = 0; c < 3; ++c) out[c] = t.result[c][in[c]];
    } else if constexpr (M == kTwilight) {
        const double d = DistanceFromMiddle(s, x, y);
        for (int c = 0; c < 3; ++c) {
            const double fall = (d - s.ch[c].second + 128.0) * 255.0 / s.halfDiagonal;
            out[c] = ToInt((t.byShared[c][in[c]] - fall) * s.intensity / 255.0 + t.byChannel[c][in[c]] + bri);
        }
    } else if constexpr (M == kFade) {
        const float d = DistanceFromMiddle(s, x, y);
        const int16_t f = static_cast<int16_t>(ToInt(static_cast<double>(d) * 255.0 / s.width));
        for (int c = 0; c < 3; ++c) out[c] = ToInt(in[c] - t.fadeWave[c] * f / t.fadeDivisor + bri);
    } else if constexpr (M == kBwLimit) {
        const int32_t Y = Luma(r, g, b);
        for (int c = 0; c < 3; ++c)
            if (t.inside[c][in[c]]) out[c] = t.result[0][Y];
    } else if constexpr (M == kGreyscale) {
        const float inner = static_cast<float>(vl::RandomRange(0, s.intensity));
        const float noise = static_cast<float>(vl::RandomRange(0, inner));
        const float grey = static_cast<float>((t.weight[0][r] + t.weight[1][g] + t.weight[2][b]) / 255.0 + bri);
        out[0] = out[1] = out[2] = ToInt(static_cast<double>(noise) + grey);
    } else if constexpr (M == kCartoonLook) {
        const int bits = r | b;
        for (int c = 0; c < 3; ++c) out[c] = ToInt(t.byShared[c][bits] + t.byChannel[c][in[c]] + bri);
    } else if constexpr (M == kRgbSaturation) {
        const int32_t sum = ToInt(static_cast<double>(s.ch[0].second) + s.ch[1].second + s.ch[2].second);
        const int32_t grey = ToInt((t.weight[0][r] + t.weight[1][g] + t.weight[2][b]) / sum);
        for (int c = 0; c < 3; ++c)
            out[c] = ToInt(((100.0 - s.ch[c].first) * grey + t.byChannel[c][in[c]]) / 100.0 + bri);
    }
}

template <int M>
void RenderMode(const vl::Frame& frame, const Setup& s) {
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

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, kParams);
}

void Render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame frame = vl::MakeFrame(params, output);
    auto slider = [&](int index) { return static_cast<float>(params[index]->u.fs_d.value); };

    Setup s;
    for (int c = 0; c < 3; ++c) {
        ChannelSliders& k = s.ch[c];
        k.first = slider(2 + c);
        k.second = slider(5 + c);
        k.firstInv = static_cast<float>(MapRange(k.first, 0, 255, 255, 0));
        k.secondInv = static_cast<float>(MapRange(k.second, 0, 255, 255, 0));
    }
    s.bri = static_cast<float>(MapRange(slider(8), 0, 255, -255, 255));
    s.intensity = slider(9);
    s.intensityInv = static_cast<float>(MapRange(s.intensity, 0, 255, 255, 0));
    s.width = output->width;
    s.hw = output->width / 2;
    s.hh = output->height / 2;
    s.halfDiagonal = static_cast<float>(std::sqrt(static_cast<double>(
        vl::WrapAdd(vl::WrapMul(s.hw, s.hw), vl::WrapMul(s.hh, s.hh)))));

    const int mode = vl::ModeIndex(params[1]);
    FillTables(mode, s);
    switch (mode) {
        case kRgbIntensity: return RenderMode<kRgbIntensity>(frame, s);
        case kColorTuning: return RenderMode<kColorTuning>(frame, s);
        case kYuvIntensity: return RenderMode<kYuvIntensity>(frame, s);
        case kMagicInvert: return RenderMode<kMagicInvert>(frame, s);
        case kTwilight: return RenderMode<kTwilight>(frame, s);
        case kFade: return RenderMode<kFade>(frame, s);
        case kBwLimit: return RenderMode<kBwLimit>(frame, s);
        case kGreyscale: return RenderMode<kGreyscale>(frame, s);
        case kCartoonLook: return RenderMode<kCartoonLook>(frame, s);
        case kRgbSaturation: return RenderMode<kRgbSaturation>(frame, s);
        default: return RenderMode<kPassThrough>(frame, s);
    }
}
