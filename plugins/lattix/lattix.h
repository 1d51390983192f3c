// What "Grid"'s fast routine, its plain reference and the tests share: the parameter
// table and its indices, the modes, and the per-frame values read once from the host.
#pragma once

#include <cmath>
#include <cstdint>

#include "host_api.h"
#include "params.h"
#include "vlmath.h"

namespace lattix {

// Indices into the host's parameter array (0 is the input layer).
enum Param { kEffect = 1, kCenter, kGridSize, kXShift, kYShift, kAmount, kBrightness, kWeb, kInvert };

inline constexpr vl::ParamSpec kParams[] = {
    vl::Popup("Effect", "Bubble|Shine|Toaster"),
    vl::Point("Center"),
    vl::FloatSlider("Grid size", 0, 255, 49, 0),
    vl::FloatSlider("X shift", 0, 255, 158, 0),
    vl::FloatSlider("Y shift", 0, 255, 166, 0),
    vl::FloatSlider("Amount", 0, 255, 211, 0),
    vl::FloatSlider("Brightness", -127, 128, 28, 0),
    vl::Checkbox("Web"),
    vl::Checkbox("Invert"),
};

// Unlike the other effects, this one takes the 1-based popup value itself as the mode;
// a popup value no choice names passes the colour through the alpha mix.
enum Mode { kPassThrough = 0, kBubble = 1, kShine = 2, kToaster = 3 };

// The Center is 16.16 fixed point; its fraction is kept.
constexpr double kFixedOne = 65536.0;

struct Setup {
    int16_t mode;          // the popup's low 16 bits: a Mode, or any other value to pass through
    bool web, invert;
    float cx, cy;          // Center, layer pixels
    float cell;            // S: cell size, pixels
    float halfDiagonal;    // D: half the layer diagonal, pixels
    float bright;          // E
    float spot;            // G: Bubble's spot strength
    float spotX, spotY;    // mx, my: Bubble's spot centre within a cell, pixels
    float xShift, yShift;  // ramp heights of Shine and Toaster
    float amount;
    float rampWeight;      // w: 255 / Amount held as a float (the ramps weigh V x (1 - w))
};

inline Setup ReadSetup(PF_ParamDef* params[], const PF_LayerDef* output) {
    auto slider = [&](int index) { return static_cast<float>(params[index]->u.fs_d.value); };
    auto checked = [&](int index) { return static_cast<int16_t>(params[index]->u.bd.value) != 0; };
    Setup s;
    s.mode = static_cast<int16_t>(params[kEffect]->u.pd.value);
    s.web = checked(kWeb);
    s.invert = checked(kInvert);
    s.cx = static_cast<float>(params[kCenter]->u.td.x_value / kFixedOne);
    s.cy = static_cast<float>(params[kCenter]->u.td.y_value / kFixedOne);
    const int32_t width = output->width, height = output->height;
    s.cell = static_cast<float>(vl::MapRange(slider(kGridSize), 0, 255, 0, static_cast<float>(width)));
    const int32_t hw = width / 2, hh = height / 2;
    s.halfDiagonal = static_cast<float>(
        std::sqrt(static_cast<double>(vl::WrapAdd(vl::WrapMul(hw, hw), vl::WrapMul(hh, hh)))));
    s.xShift = slider(kXShift);
    s.yShift = slider(kYShift);
    s.amount = slider(kAmount);
    const float brightness = slider(kBrightness);
    s.spot = 0;
    s.spotX = s.spotY = 0;
    switch (s.mode) {
        case kBubble:
            s.bright = static_cast<float>(vl::MapRange(brightness, -127, 128, 386, 128));
            s.spot = static_cast<float>(vl::MapRange(s.amount, 0, 255, 0, 1024));
            s.spotX = static_cast<float>(vl::MapRange(s.xShift, 0, 255, 0, s.cell));
            s.spotY = static_cast<float>(vl::MapRange(s.yShift, 0, 255, 0, s.cell));
            break;
        case kShine: s.bright = brightness; break;
        case kToaster: s.bright = static_cast<float>(vl::MapRange(brightness, -127, 128, 255, 0)); break;
        default: s.bright = 0; break;
    }
    s.rampWeight = static_cast<float>(255.0 / s.amount);
    return s;
}

}  // namespace lattix
