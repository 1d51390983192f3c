// What "Colorize"'s fast routine and its plain reference share: the modes and the
// per-frame values read once from the host.
#pragma once

#include <cmath>
#include <cstdint>

#include "host_api.h"
#include "vlmath.h"

namespace tinter {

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

inline Setup ReadSetup(PF_ParamDef* params[], const PF_LayerDef* output) {
    auto slider = [&](int index) { return static_cast<float>(params[index]->u.fs_d.value); };
    Setup s;
    for (int c = 0; c < 3; ++c) {
        ChannelSliders& k = s.ch[c];
        k.first = slider(2 + c);
        k.second = slider(5 + c);
        k.firstInv = static_cast<float>(vl::MapRange(k.first, 0, 255, 255, 0));
        k.secondInv = static_cast<float>(vl::MapRange(k.second, 0, 255, 255, 0));
    }
    s.bri = static_cast<float>(vl::MapRange(slider(8), 0, 255, -255, 255));
    s.intensity = slider(9);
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

}  // namespace tinter
