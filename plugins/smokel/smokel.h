// What "Smokel"'s fast routine, its plain reference and the tests share: the parameter
// table and its indices, the modes, and the per-frame values read once from the host.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame.h"
#include "host_api.h"
#include "params.h"
#include "vlmath.h"

namespace smokel {

// Indices into the host's parameter array (0 is the input layer).
enum ParamIndex {
    kEffectParam = 1,
    kIntensityParam = 2,
};

inline constexpr vl::ParamSpec kParams[] = {
    vl::Popup("Effect",
              "Radial Shift|Zoom Shift|Max Shift|Cross Shift|LSD Shift|Horizontal Blur|Vertical Blur|"
              "Square Blur|Radial Blur|Zoom Blur|Outburst Blur"),
    vl::FloatSlider("Intensity", 0, 32, 4, 0),
};
// Entry i of the table is parameter i + 1.
static_assert(kParams[kEffectParam - 1].kind == vl::ParamKind::Popup, "the Effect popup is parameter 1");
static_assert(kParams[kIntensityParam - 1].kind == vl::ParamKind::FloatSlider, "the Intensity slider is parameter 2");

// The popup's choices in order (the mode index is the popup value less 1).
enum Mode {
    kRadialShift,
    kZoomShift,
    kMaxShift,
    kCrossShift,
    kLsdShift,
    kHorizontalBlur,
    kVerticalBlur,
    kSquareBlur,
    kRadialBlur,
    kZoomBlur,
    kOutburstBlur,
};

// The blurs take at most as many steps per direction as the largest valid Intensity
// (32), so an out-of-range value from a damaged project cannot stall the host.
constexpr int32_t kMaxSteps = 32;

// The polar blurs' ang: the angle about the middle in whole steps of kAngSteps per
// turn; the helpers' Cos1024 and Sin1024 (of an angle in those steps) span
// -kTrigScale .. kTrigScale.
constexpr double kAngSteps = 1024.0;
constexpr int32_t kTrigScale = 512;

struct Setup {
    int16_t mode;       // a Mode, or a value no choice names
    float intensity;    // I
    int32_t cx, cy;     // the frame middle
    float cxf, cyf;     // the same as the floats the angle helper and circle taps take
    int32_t steps;      // line blurs: the k with 0 <= k < I (at most kMaxSteps)
    int32_t taps;       // polar blurs: n = trunc(I), within 0 .. kMaxSteps
    float spread;       // S: 4 I for "Square Blur" and "Outburst Blur", 2 I otherwise
    double lineDivisor;   // the line blurs' divisor: S
    double polarDivisor;  // the polar blurs' divisor: S + 1
};

inline Setup ReadSetup(PF_ParamDef* params[], const PF_LayerDef* output) {
    Setup s;
    s.mode = vl::ModeIndex(params[kEffectParam]);
    const float I = static_cast<float>(params[kIntensityParam]->u.fs_d.value);
    s.intensity = I;
    s.cx = output->width / 2;
    s.cy = output->height / 2;
    s.cxf = static_cast<float>(s.cx);
    s.cyf = static_cast<float>(s.cy);
    // k runs while k < I: ceil(I) steps for a positive I, none for 0, a negative or NaN.
    s.steps = I > 0 ? (I >= kMaxSteps ? kMaxSteps : static_cast<int32_t>(std::ceil(I))) : 0;
    const int32_t n = vl::ToInt(I);
    s.taps = n < 0 ? 0 : (n > kMaxSteps ? kMaxSteps : n);
    const double tapsPerStep = s.mode == kSquareBlur || s.mode == kOutburstBlur ? 4.0 : 2.0;
    s.spread = static_cast<float>(tapsPerStep * I);
    s.lineDivisor = s.spread;
    s.polarDivisor = static_cast<double>(s.spread) + 1.0;
    return s;
}

}  // namespace smokel
