// "Grattle": what the fast routine, its plain reference and the tests share: the
// parameter table and its indices, the modes, and the per-frame values read once from
// the host.
#pragma once

#include <cstdint>

#include "frame.h"
#include "host_api.h"
#include "params.h"
#include "vlmath.h"

namespace grattle {

// Indices of the host's parameter array; 0 is the input layer.
enum Param {
    kInput,
    kEffect,
    kAmount,
    kDensity,
    kBrightness,
    kBlending,
    kInvert,
    kColored,
    kOverlay,
    kColor,
    kParamCount,
};

inline constexpr vl::ParamSpec kParams[] = {
    vl::Popup("Effect",
              "Noise Creator|Brightness Grain|Noisy Painting|Sharpness Noise|Overpainter|Mud|Slicer"),
    vl::FloatSlider("Amount", 0, 255, 200, 2),
    vl::FloatSlider("Density", 0, 255, 160, 2),
    vl::FloatSlider("Brightness", -127, 128, 0, 2),
    vl::FloatSlider("Blending", 0, 255, 128, 2),
    vl::Checkbox("Invert"),
    vl::Checkbox("Colored"),
    vl::Checkbox("Overlay"),
    vl::Color("Color"),
};
static_assert(sizeof kParams / sizeof *kParams == kParamCount - 1, "one table entry per parameter after the layer");

// The popup's choices in order (vl::ModeIndex of the popup); other values name none.
enum Mode {
    kNoiseCreator,
    kBrightnessGrain,
    kNoisyPainting,
    kSharpnessNoise,
    kOverpainter,
    kMud,
    kSlicer,
};

constexpr bool IsMode(int mode) { return mode >= kNoiseCreator && mode <= kSlicer; }

// "Noise Creator", "Brightness Grain" and "Noisy Painting" draw twice per channel drawn
// (all three with "Colored" on, red alone with it off) at every visited pixel; the
// other modes draw nothing.
constexpr int DrawsPerPixel(int mode, bool colored) {
    return mode >= kNoiseCreator && mode <= kNoisyPainting ? 2 * (colored ? 3 : 1) : 0;
}

// The per-frame values of every mode, each computed once from the sliders and boxes.
struct Setup {
    int mode;  // vl::ModeIndex of the popup
    float amount, density, brightness, blending;
    bool invert, colored, overlay;
    int colour[3];        // the colour's red, green, blue
    int32_t tintWhole[3];  // with "Colored": each colour channel less their average; else 0
    float tint[3];
    float noiseFloor;      // "Noise Creator": noise at or below it is dropped
    float grainLimit;      // "Brightness Grain": a channel below it (above "Amount" inverted) takes grain
    float paintDivisor;    // "Noisy Painting": the displacement's divisor
    float sharpGain;       // "Sharpness Noise": the kernel's weight against the input
    float overpaintShift;  // "Overpainter": columns and rows to the compared sample
    float overpaintMargin;  // "Overpainter": how far the sample must beat the value
    float mudColumns;      // "Mud": the column displacement's modulus
    float mudRows;         // "Mud": the row displacement's modulus
    float sliceThreshold;  // "Slicer": the change a held value must see to follow
    int32_t width, height;
};

inline Setup ReadSetup(PF_ParamDef* params[], const PF_LayerDef* output) {
    auto slider = [&](Param index) { return static_cast<float>(params[index]->u.fs_d.value); };
    // Only the low 16 bits of a checkbox's value count.
    auto checkbox = [&](Param index) { return (params[index]->u.bd.value & 0xFFFF) != 0; };
    using vl::MapRange;
    Setup s;
    s.mode = vl::ModeIndex(params[kEffect]);
    s.amount = slider(kAmount);
    s.density = slider(kDensity);
    s.brightness = slider(kBrightness);
    s.blending = slider(kBlending);
    s.invert = checkbox(kInvert);
    s.colored = checkbox(kColored);
    s.overlay = checkbox(kOverlay);
    const PF_Pixel colour = params[kColor]->u.cd.value;
    s.colour[0] = colour.red;
    s.colour[1] = colour.green;
    s.colour[2] = colour.blue;
    const int average = (s.colour[0] + s.colour[1] + s.colour[2]) / 3;
    for (int c = 0; c < 3; ++c) {
        s.tintWhole[c] = s.colored ? s.colour[c] - average : 0;
        s.tint[c] = static_cast<float>(s.tintWhole[c]);
    }
    s.width = output->width;
    s.height = output->height;
    s.noiseFloor = static_cast<float>(MapRange(s.density, 0, 255, 255, 0));
    s.grainLimit = static_cast<float>(255.0 - s.amount);
    s.paintDivisor = static_cast<float>(MapRange(s.amount, 0, 255, 255, 1));
    s.sharpGain = static_cast<float>(MapRange(s.amount, 0, 255, 1, 64));
    s.overpaintShift = static_cast<float>(MapRange(s.density, 0, 255, -16, 16));
    s.overpaintMargin = static_cast<float>(MapRange(s.amount, 0, 255, 128, 0));
    s.mudColumns = static_cast<float>(MapRange(s.amount, 0, 255, 0, static_cast<float>(s.width)));
    s.mudRows = static_cast<float>(MapRange(s.density, 0, 255, 0, static_cast<float>(s.height)));
    s.sliceThreshold = static_cast<float>(MapRange(s.amount, 0, 255, 1, 128));
    return s;
}

// The luminance the grain, "Overpainter" and "Mud" read: weights out of 256, truncated.
inline int32_t Luminance(const vl::Pixel& p) { return (76 * p.r + 150 * p.g + 29 * p.b) / 256; }

// The float remainder of a by b with the sign of a, as the noise modes take it:
// q = a / b in double; f = float(float(q) - trunc(q)); result float(f * b).
// trunc takes the unrounded q; b = 0 gives NaN.
float FloatRemainder(float a, float b);

}  // namespace grattle
