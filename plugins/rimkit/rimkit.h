// What "Edge Tool"'s fast routine and its plain reference share: the parameter table
// and its indices, the modes, and the per-frame values read once from the host.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame.h"
#include "host_api.h"
#include "params.h"
#include "vlmath.h"

namespace rimkit {

using vl::MapRange;
using vl::SafeDiv;
using vl::SafeMod;
using vl::ToInt;
using vl::WrapAdd;
using vl::WrapMul;
using vl::WrapSub;

// Indices into the host's parameter array (0 is the input layer).
enum Param {
    kEffect = 1,
    kCenter,
    kXFactor,
    kYFactor,
    kIntensity,
    kFactor3,
    kFactor4,
    kWidth,
    kHeight,
    kCircular,
    kInvert,
    kColor,
};

// The colour's alpha byte is whatever the "Invert" checkbox left in the record: 0.
inline constexpr vl::ParamSpec kParams[] = {
    vl::Popup("Effect",
              "Wave Edge|Cutline Edge|Wonder Edge|Chopper Edge|Wobble Edge|WildSide Edge|Tooth Edge|"
              "Bubble Edge|Ripped Edge|Grainy Edge|Woodcut Edge|Cave Edge|Jungle Edge|Curved Edge"),
    vl::Point("Center"),
    vl::FloatSlider("X factor", 0, 128, 61, 0),
    vl::FloatSlider("Y factor", 0, 128, 110, 0),
    vl::FloatSlider("Intensity", 1, 64, 48, 0),
    vl::FloatSlider("3 Factor", 0, 255, 200, 0),
    vl::FloatSlider("4 Factor", 0, 255, 97, 0),
    vl::FloatSlider("Width", 0, 511, 400, 0),
    vl::FloatSlider("Height", 0, 511, 400, 0),
    vl::Checkbox("Circular"),
    vl::Checkbox("Invert"),
    vl::Color("Color"),
};
static_assert(sizeof kParams / sizeof *kParams == kColor, "one entry per parameter after the layer");

// The popup's choices in order (the popup value minus 1).
enum Mode {
    kWave,
    kCutline,
    kWonder,
    kChopper,
    kWobble,
    kWildSide,
    kTooth,
    kBubble,
    kRipped,
    kGrainy,
    kWoodcut,
    kCave,
    kJungle,
    kCurved,
    kModeCount,
};

// "Wave Edge" and "Cutline Edge" follow the columns instead of the rows from this
// "4 Factor" up.
constexpr int32_t kColumnsFromFactor4 = 128;

// "Tooth Edge": the angle's weight in the second wave, 1024 / 360.
constexpr double kToothAngleWeight = 2.8444444444444446;

// The chroma values of a byte triple (exact integer forms of the truncated quotients):
// cb in kChromaBMin..-kChromaBMin, cr in kChromaRMin..-kChromaRMin.
constexpr int32_t kChromaBMin = -55, kChromaRMin = -77;
inline int32_t ChromaB(int r, int g, int b) { return (-19 * r - 37 * g + 56 * b) / 256; }
inline int32_t ChromaR(int r, int g, int b) { return (78 * r - 65 * g - 13 * b) / 256; }

// |v| by test and negation: a NaN passes through.
inline double Abs(double v) { return v < 0 ? -v : v; }

// The per-frame values of the formulas.
struct Setup {
    int16_t mode;          // the popup's choice (kModeCount and up, or below 0: none)
    int32_t X, Y, I, F3, F4;  // the sliders, truncated
    int16_t cx, cy;        // the Center point (px)
    bool circular, invert;
    uint8_t K[3];          // the colour's red, green, blue
    int32_t W, H, hw, hh;  // the frame and its middle (px)
    float q, q6;           // edge divisors (Intensity)
    float Bx, Cy, Dx;      // column and row steps
    float P8, Q8, R8, S8;  // "Ripped Edge" curve constants
    float mx, my, rad;     // rectangle margins (px), circle radius (px)
    double D;              // half-diagonal of the frame (px)
    int32_t ox, oy;        // Center point's shift from the frame middle (px)
    int32_t m7;            // "Bubble Edge" divisor
    int32_t kr, kb;        // "Woodcut Edge" chroma weights
};

inline Setup ReadSetup(PF_ParamDef* params[], const PF_LayerDef* output) {
    // Sliders are whole numbers: the float value truncated.
    auto slider = [&](int index) { return ToInt(static_cast<float>(params[index]->u.fs_d.value)); };
    auto checked = [&](int index) { return static_cast<int16_t>(params[index]->u.bd.value) != 0; };

    Setup s{};
    s.mode = vl::ModeIndex(params[kEffect]);
    s.cx = static_cast<int16_t>(params[kCenter]->u.td.x_value >> 16);
    s.cy = static_cast<int16_t>(params[kCenter]->u.td.y_value >> 16);
    s.X = slider(kXFactor);
    s.Y = slider(kYFactor);
    s.I = slider(kIntensity);
    s.F3 = slider(kFactor3);
    s.F4 = slider(kFactor4);
    const int32_t width = slider(kWidth), height = slider(kHeight);
    s.circular = checked(kCircular);
    s.invert = checked(kInvert);
    s.K[0] = params[kColor]->u.cd.value.red;
    s.K[1] = params[kColor]->u.cd.value.green;
    s.K[2] = params[kColor]->u.cd.value.blue;

    s.W = output->width;
    s.H = output->height;
    s.hw = SafeDiv(s.W, 2);
    s.hh = SafeDiv(s.H, 2);
    s.q = static_cast<float>(MapRange(static_cast<float>(s.I), 1, 64, 64, 1));
    s.q6 = static_cast<float>(MapRange(static_cast<float>(s.I), 0, 64, 513, 1));
    s.Bx = static_cast<float>(SafeDiv(s.X, 4));
    s.Cy = static_cast<float>(SafeDiv(s.Y, 8));
    s.Dx = static_cast<float>(SafeDiv(s.X, 8));
    s.P8 = static_cast<float>(WrapMul(WrapMul(4, s.X), s.X));
    s.Q8 = static_cast<float>(WrapMul(WrapMul(WrapMul(8, s.X), s.X), s.X));
    s.R8 = static_cast<float>(WrapMul(WrapMul(4, s.F3), s.F3));
    s.S8 = static_cast<float>(WrapMul(WrapMul(WrapMul(8, s.F3), s.F3), s.F3));
    // Both margins are measured against the width.
    s.mx = static_cast<float>(MapRange(static_cast<float>(width), 0, 511, static_cast<float>(s.W), 0));
    s.my = static_cast<float>(MapRange(static_cast<float>(height), 0, 511, static_cast<float>(s.W), 0));
    s.D = std::sqrt(static_cast<double>(WrapAdd(WrapMul(s.hw, s.hw), WrapMul(s.hh, s.hh))));
    s.rad = static_cast<float>(MapRange(static_cast<float>(width), 0, 511, 0, static_cast<float>(s.D / 2)));
    s.ox = WrapSub(s.cx, s.hw);
    s.oy = WrapSub(s.cy, s.hh);
    s.m7 = ToInt(MapRange(static_cast<float>(s.F3), 0, 255, 0, 1000));
    s.kr = ToInt(MapRange(static_cast<float>(s.F3), 0, 255, -78, 78));
    s.kb = ToInt(MapRange(static_cast<float>(s.F4), 0, 255, -56, 56));
    return s;
}

// Stripe value V folded by "3 Factor" (the remainder given) and mapped onto one sine
// period by "4 Factor".
inline double Band(const Setup& s, int32_t remainder) {
    return vl::Sin1024(static_cast<float>(
        MapRange(static_cast<float>(remainder), 0, static_cast<float>(s.F4), 0, 512)));
}

}  // namespace rimkit
