// What "Feedback"'s fast routine, its plain reference and the tests share: the
// parameter table and its indices, the modes, and the per-frame values read once from
// the host.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame.h"
#include "host_api.h"
#include "params.h"
#include "vlmath.h"

namespace echoloop {

// Indices of the host's parameter array (0 is the input layer). Two parameters share
// the name "Angulate": the slider turns every direction, the checkbox measures the
// distance from "Center".
enum Param {
    kInputLayer,
    kEffect,
    kCenter,
    kFeedback,
    kVortex,
    kZoom,
    kAngulateSlider,
    kAngulateCheckbox,
    kRadiate,
    kParamCount,
};

// The popup's choices in order (popup value - 1).
enum Mode {
    kSimple,
    kSinus,
    kCosinus,
    kTangens,
    kSpecial,
    kQuad,
    kTunnel,
};
// A popup value no choice names (a damaged project): each pixel "samples" itself and
// passes through the alpha mix.
constexpr int kPassThrough = -1;

inline constexpr vl::ParamSpec kParams[] = {
    vl::Popup("Effect",
              "Simple Feedback|Sinus Feedback|Cosinus Feedback|Tangens Feedback|Special Feedback|"
              "Quad Feedback|Tunnel Feedback"),
    vl::Point("Center"),
    vl::FloatSlider("Feedback", 0, 511, 441, 0),
    vl::FloatSlider("Vortex", 0, 511, 152, 0),
    vl::FloatSlider("Zoom", 0, 511, 221, 0),
    vl::FloatSlider("Angulate", -511, 512, -352, 0),
    vl::Checkbox("Angulate"),
    vl::Checkbox("Radiate"),
};
static_assert(sizeof kParams / sizeof *kParams == kParamCount - 1, "one table entry per parameter after the layer");

// Directions turn on a circle of 1024 units; angles come in degrees, and a half turn
// is the pack's pi (3.14) radians.
constexpr double kUnitsPerTurn = 1024.0, kDegreesPerTurn = 360.0, kDegreesPerHalfTurn = 180.0;
constexpr double kUnitsPerDegree = kUnitsPerTurn / kDegreesPerTurn;

// Per-frame values; floats unless a comment says otherwise.
struct Setup {
    int16_t mode;          // a Mode, or any other value for kPassThrough
    float cx, cy;          // "Center" in layer pixels
    float AN;              // the slider "Angulate", added to every direction (1024 units a turn)
    float angX, angY;      // centre of the pixel's angle: the frame middle, or "Center" with "Radiate"
    float distX, distY;    // centre of the pixel's distance: the middle, or "Center" with the checkbox
    float zA, voA, zB;     // Special's zoom, and the other modes' vortex and zoom, in pixels
    int32_t fbAInt, fbBInt;     // the remainders' divisors (0 counts as 1)
    int32_t tunnelDividend;     // T(MapRange(FB, 0, 511, 0, Dg))
    double tunnelZoom;          // MapRange(ZO, 0, 511, 0, -Dg), kept double
    double tunnelTwist;         // MapRange(VO, 0, 511, 1, 32), kept double
    int32_t W4;                 // input pixels per row, padding included
    int32_t limit, lastRow;     // W4 x H and (H - 1) x W4, 32-bit
    int64_t inPixels;           // whole input pixels in the buffer
};

inline Setup ReadSetup(PF_ParamDef* params[], const PF_LayerDef* output) {
    using vl::MapRange;
    auto slider = [&](Param index) { return static_cast<float>(params[index]->u.fs_d.value); };
    const float FB = slider(kFeedback), VO = slider(kVortex), ZO = slider(kZoom);
    const int32_t W = output->width, H = output->height;
    const int32_t hw = W / 2, hh = H / 2;
    // Dg: half the frame's diagonal, the squares and their sum in 32 bits.
    const float Dg = static_cast<float>(
        std::sqrt(static_cast<double>(vl::WrapAdd(vl::WrapMul(hw, hw), vl::WrapMul(hh, hh)))));
    const float halfDg = static_cast<float>(Dg / 2.0);
    const float mx = static_cast<float>(hw), my = static_cast<float>(hh);
    // "Center" is 16.16 fixed point.
    constexpr float kFixedOne = 65536.0f;

    Setup s;
    s.mode = vl::ModeIndex(params[kEffect]);
    s.cx = static_cast<float>(params[kCenter]->u.td.x_value) / kFixedOne;
    s.cy = static_cast<float>(params[kCenter]->u.td.y_value) / kFixedOne;
    s.AN = slider(kAngulateSlider);
    const bool angulate = params[kAngulateCheckbox]->u.bd.value != 0;
    // Only the low 16 bits of "Radiate" count.
    const bool radiate = static_cast<int16_t>(params[kRadiate]->u.bd.value) != 0;
    s.angX = radiate ? s.cx : mx;
    s.angY = radiate ? s.cy : my;
    s.distX = angulate ? s.cx : mx;
    s.distY = angulate ? s.cy : my;
    s.zA = static_cast<float>(MapRange(ZO, 0, 511, static_cast<float>(-Dg / 2.0), halfDg));
    s.voA = static_cast<float>(MapRange(VO, 0, 511, 0, Dg));
    s.zB = static_cast<float>(MapRange(ZO, 0, 511, 0, Dg));
    s.fbAInt = vl::ToInt(static_cast<float>(MapRange(FB, 0, 511, halfDg, 0)));
    s.fbBInt = vl::ToInt(static_cast<float>(MapRange(FB, 0, 511, Dg, 0)));
    s.tunnelDividend = vl::ToInt(MapRange(FB, 0, 511, 0, Dg));
    s.tunnelZoom = MapRange(ZO, 0, 511, 0, -Dg);
    s.tunnelTwist = MapRange(VO, 0, 511, 1, 32);

    const PF_LayerDef& input = params[kInputLayer]->u.ld;
    const int64_t inBytes = input.data && input.rowbytes > 0 && input.height > 0
                                ? static_cast<int64_t>(input.rowbytes) * input.height
                                : 0;
    s.W4 = input.rowbytes / 4;
    s.limit = vl::WrapMul(s.W4, H);
    s.lastRow = vl::WrapMul(vl::WrapSub(H, 1), s.W4);
    s.inPixels = inBytes / 4;
    return s;
}

}  // namespace echoloop
