// What "Colorize"'s fast routine, its plain reference and the tests share: the parameter
// table and its indices, the modes, and the per-frame values read once from the host.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame.h"
#include "host_api.h"
#include "params.h"
#include "vlmath.h"

namespace tinter {

// Indices into the host's parameter array: 0 is the input layer, then the table below.
enum Param : int {
    kInputLayer,
    kEffect,
    kRed1,
    kGreen1,
    kBlue1,
    kRed2,
    kGreen2,
    kBlue2,
    kBrightness,
    kIntensity,
    kParamCount,
};

inline constexpr vl::ParamSpec kParams[] = {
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
static_assert(sizeof kParams / sizeof *kParams == kParamCount - 1, "one table entry per parameter after the layer");

// The Effect popup's choices in order (the popup value minus 1).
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
// A popup value no choice names (a damaged project) matches no mode: the pixel passes
// through the alpha mix unchanged in colour.
constexpr int kPassThrough = -1;

inline int ModeOf(PF_ParamDef* params[]) { return vl::ModeIndex(params[kEffect]); }

// Luma and the two colour differences, each an integer division truncated toward zero.
inline int32_t Luma(int r, int g, int b) { return (76 * r + 150 * g + 29 * b) / 256; }
inline int32_t ChromaU(int r, int g, int b) { return (-19 * r - 37 * g + 56 * b) / 256; }
inline int32_t ChromaV(int r, int g, int b) { return (78 * r - 65 * g - 13 * b) / 256; }
// Below the lowest U and V of any pixel (-55 and -77); a table over U - kUMin has
// kUCount entries, one over V - kVMin kVCount.
constexpr int kUMin = -56, kVMin = -78;
constexpr int kUCount = -2 * kUMin, kVCount = -2 * kVMin;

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

inline float Slider(PF_ParamDef* params[], int index) { return static_cast<float>(params[index]->u.fs_d.value); }

inline Setup ReadSetup(PF_ParamDef* params[], const PF_LayerDef* output) {
    Setup s;
    for (int c = 0; c < 3; ++c) {
        ChannelSliders& k = s.ch[c];
        k.first = Slider(params, kRed1 + c);
        k.second = Slider(params, kRed2 + c);
        k.firstInv = static_cast<float>(vl::MapRange(k.first, 0, 255, 255, 0));
        k.secondInv = static_cast<float>(vl::MapRange(k.second, 0, 255, 255, 0));
    }
    s.bri = static_cast<float>(vl::MapRange(Slider(params, kBrightness), 0, 255, -255, 255));
    s.intensity = Slider(params, kIntensity);
    s.intensityInv = static_cast<float>(vl::MapRange(s.intensity, 0, 255, 255, 0));
    s.width = output->width;
    s.hw = output->width / 2;
    s.hh = output->height / 2;
    s.halfDiagonal = static_cast<float>(std::sqrt(static_cast<double>(
        vl::WrapAdd(vl::WrapMul(s.hw, s.hw), vl::WrapMul(s.hh, s.hh)))));
    return s;
}

// The pixel's distance from the frame middle, the squares and their sum in 32 bits.
inline float DistanceFromMiddle(const Setup& s, int32_t x, int32_t y) {
    const int32_t dx = vl::WrapSub(x, s.hw), dy = vl::WrapSub(y, s.hh);
    const int32_t dd = vl::WrapAdd(vl::WrapMul(dx, dx), vl::WrapMul(dy, dy));
    return static_cast<float>(std::sqrt(static_cast<double>(dd)));
}

// Fade's distance step: trunc(d * 255 / width), held as 16 bits.
inline int16_t FadeStep(float distance, int32_t width) {
    return static_cast<int16_t>(vl::ToInt(static_cast<double>(distance) * 255.0 / width));
}

// Both routines mix every pixel's three results with its input by the input alpha.
template <typename Shade>
void ForEachShadedPixel(const vl::Frame& frame, Shade&& shade) {
    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        const int in[3] = {p.r, p.g, p.b};
        int32_t result[3] = {p.r, p.g, p.b};
        shade(x, y, in, result);
        vl::StorePixel(out, p.a, vl::AlphaMix(result[0], p.a, p.r), vl::AlphaMix(result[1], p.a, p.g),
                       vl::AlphaMix(result[2], p.a, p.b));
    });
}

}  // namespace tinter
