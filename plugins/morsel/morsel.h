// What "Redezorav"'s fast routine, its plain reference and the tests share: the
// parameter table and its indices, the modes, and the per-frame values read once from
// the host.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame.h"
#include "host_api.h"
#include "params.h"
#include "vlmath.h"

namespace morsel {

// Indices into the host's parameter array (0 is the input layer).
enum Param {
    kEffect = 1, kCenter,
    kWave1, kWave2, kZoom, kComplexity, kCycle,
    kRed, kGreen, kBlue,
    kAngulate, kRadiate, kShadow,
};

// In the order of Param, from kEffect on; the two defaults above their maximum (Zoom,
// Complexity) are registered as they stand: the host starts the slider at 277 and
// MapRange clamps it like 255.
inline constexpr vl::ParamSpec kParams[] = {
    vl::Popup("Effect", "Eggs|Cheese|Butter|Marmelade|Sausage|Flower|Magnolia|Butterfly|Plate|Wall"),
    vl::Point("Center"),
    vl::FloatSlider("Wave1", 0, 128, 121, 2),    vl::FloatSlider("Wave2", 0, 128, 63, 2),
    vl::FloatSlider("Zoom", 0, 255, 277, 2),     vl::FloatSlider("Complexity", 0, 255, 277, 2),
    vl::FloatSlider("Cycle", 0, 255, 175, 2),
    vl::FloatSlider("Red", 0, 255, 128, 2),      vl::FloatSlider("Green", 0, 255, 35, 2),
    vl::FloatSlider("Blue", 0, 255, 198, 2),
    vl::Checkbox("Angulate"), vl::Checkbox("Radiate"), vl::Checkbox("Shadow"),
};
static_assert(sizeof kParams / sizeof kParams[0] == kShadow, "one table entry per parameter");

// The popup's choices, 0-based (vl::ModeIndex); any other value passes the colour through.
enum Mode { kEggs, kCheese, kButter, kMarmelade, kSausage, kFlower, kMagnolia, kButterfly, kPlate, kWall };

// A point parameter's coordinates are 16.16 fixed point.
constexpr double kPointOne = 65536.0;
// Positions are differences scaled by 2^10 before the division by the frame side.
constexpr int32_t kPositionScale = 1024;
// An angle in degrees to the helpers' 1024 steps per turn, with the pack's pi:
// 1024 / 360 as the double nearest it.
constexpr double kStepsPerDegree = 2.8444444444444446;
// The distance q = d * 1024 / D: 1024 at the half diagonal D.
constexpr double kDistanceScale = 1024.0;
// The pattern (a difference of two terms of at most 512) to the level's multiplier.
constexpr double kPatternScale = 16384.0;

// Per-frame values. Values held as floats are kept here as doubles of those floats,
// so that every expression that uses them is evaluated in double precision.
struct Setup {
    int16_t mode;
    bool shadow;
    bool pointAngle;              // Radiate alone: the angle about the layer middle
    int32_t cx, cy;               // Center, whole pixels
    int32_t width, height;        // output size, the divisors of u, v and s
    int32_t hw, hh;               // layer middle, whole pixels
    int64_t angleCentreX, angleCentreY;  // centre of the angle: Center, or the layer middle for PointAngle
    int32_t distCx, distCy;       // centre of the distance d: Center, or the layer middle for Angulate alone
    float hwf, hhf;               // layer middle as PointAngle takes it
    double wave1, wave2;          // sliders, rounded to floats
    double zoomDiv;               // Z, a float in 1..255 (NaN for a NaN Zoom)
    double zoomDiv2, zoomDiv4, zoomDiv8;         // 2Z, 4Z, 8Z (exact)
    bool zoomPow2;                // Z is a power of two (1 at Zoom 255 and above) ...
    double zoomInv, zoomInv4, zoomInv8;          // ... so dividing by Z, 4Z, 8Z is multiplying by these
    double halfWave1, quarterWave2, twiceWave2, fourWave2;  // Wave1 / 2, ... (exact)
    double halfDiagonal;          // D, in double precision
    double sinWave1, cosWave1, sinWave2, cosHalfDiagonal;   // slider-only helper terms
    double ampRed, ampGreen, ampBlue;  // integer amplitudes (Shadow: C * C in ampRed)
    int32_t cycleOffset;          // K
    int32_t brightness;           // Shadow: trunc(Red)
    bool brightnessIn16Bits;      // |brightness| <= 32000: channel - f + brightness fits 16 bits
};

inline Setup ReadSetup(PF_ParamDef* params[], const PF_LayerDef* output) {
    auto slider = [&](Param index) { return static_cast<float>(params[index]->u.fs_d.value); };
    auto box = [&](Param index) { return params[index]->u.bd.value != 0; };
    Setup s;
    s.mode = vl::ModeIndex(params[kEffect]);
    s.cx = vl::ToInt(static_cast<float>(params[kCenter]->u.td.x_value / kPointOne));
    s.cy = vl::ToInt(static_cast<float>(params[kCenter]->u.td.y_value / kPointOne));
    const float wave1 = slider(kWave1), wave2 = slider(kWave2), zoom = slider(kZoom);
    const float complexity = slider(kComplexity), cycle = slider(kCycle);
    const float red = slider(kRed), green = slider(kGreen), blue = slider(kBlue);
    const bool angulate = box(kAngulate), radiate = box(kRadiate);
    s.shadow = box(kShadow);

    s.cycleOffset = vl::ToInt(vl::MapRange(cycle, 0, 255, -255, 255));
    const int32_t C = vl::ToInt(complexity);
    const float Z = static_cast<float>(vl::MapRange(zoom, 1, 255, 255, 1));
    if (s.shadow) {
        s.ampRed = vl::WrapMul(C, C);
        s.ampGreen = s.ampBlue = 0;
        s.brightness = vl::ToInt(red);
    } else {
        s.ampRed = vl::ToInt(static_cast<double>(C) * red);
        s.ampGreen = vl::ToInt(static_cast<double>(C) * green);
        s.ampBlue = vl::ToInt(static_cast<double>(C) * blue);
        s.brightness = 0;
    }

    s.brightnessIn16Bits = s.brightness >= -32000 && s.brightness <= 32000;
    s.width = output->width;
    s.height = output->height;
    s.hw = output->width / 2;
    s.hh = output->height / 2;
    s.halfDiagonal = std::sqrt(static_cast<double>(vl::WrapAdd(vl::WrapMul(s.hw, s.hw), vl::WrapMul(s.hh, s.hh))));
    s.pointAngle = radiate && !angulate;
    s.hwf = static_cast<float>(s.hw);
    s.hhf = static_cast<float>(s.hh);
    // PointAngle takes the middle as floats: a huge width rounds it to another whole number.
    s.angleCentreX = s.pointAngle ? static_cast<int64_t>(s.hwf) : s.cx;
    s.angleCentreY = s.pointAngle ? static_cast<int64_t>(s.hhf) : s.cy;
    const bool distFromMiddle = angulate && !radiate;
    s.distCx = distFromMiddle ? s.hw : s.cx;
    s.distCy = distFromMiddle ? s.hh : s.cy;

    s.wave1 = wave1;
    s.wave2 = wave2;
    s.zoomDiv = Z;
    s.zoomDiv2 = 2.0 * Z;
    s.zoomDiv4 = 4.0 * Z;
    s.zoomDiv8 = 8.0 * Z;
    int zoomExp = 0;
    s.zoomPow2 = Z > 0 && std::isfinite(Z) && std::frexp(static_cast<double>(Z), &zoomExp) == 0.5;
    s.zoomInv = 1.0 / s.zoomDiv;
    s.zoomInv4 = 1.0 / s.zoomDiv4;
    s.zoomInv8 = 1.0 / s.zoomDiv8;
    s.halfWave1 = static_cast<double>(wave1) / 2.0;
    s.quarterWave2 = static_cast<double>(wave2) / 4.0;
    s.twiceWave2 = 2.0 * wave2;
    s.fourWave2 = static_cast<double>(wave2) * 4.0;
    s.sinWave1 = vl::Sin1024(wave1);
    s.cosWave1 = vl::Cos1024(wave1);
    s.sinWave2 = vl::Sin1024(wave2);
    s.cosHalfDiagonal = vl::Cos1024(static_cast<float>(s.halfDiagonal));
    return s;
}

// The loop counts are signed 16-bit: 32768 rows or more (or columns of the stride)
// give a negative count and draw nothing. A missing output or a negative stride
// draws nothing either.
struct LoopCounts {
    int32_t rows, cols;
};
inline LoopCounts LoopCountsOf(const vl::Frame& f) {
    LoopCounts n{static_cast<int16_t>(f.height), static_cast<int16_t>(f.outRowbytes >> 2)};
    if (!f.out || f.outRowbytes < 0) n.rows = 0;
    return n;
}

// Integer positions: 32-bit divisions (toward zero) of a scaled difference.
inline int32_t U(const Setup& s, int32_t x) {
    return vl::SafeDiv(vl::WrapMul(vl::WrapSub(x, s.cx), kPositionScale), s.width);
}
inline int32_t V(const Setup& s, int32_t y) {
    return vl::SafeDiv(vl::WrapMul(vl::WrapSub(y, s.cy), kPositionScale), s.height);
}
inline int32_t S(const Setup& s, int32_t x) { return vl::SafeDiv(vl::WrapMul(x, kPositionScale), s.width); }

// The triangle fold of a level's low 9 bits into 0..255.
constexpr int32_t Fold(int32_t level) {
    const int32_t k = static_cast<int32_t>(static_cast<uint32_t>(level) & 511u);
    return k < 256 ? k : 511 - k;
}

}  // namespace morsel
