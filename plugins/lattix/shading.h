// The written order of one pixel, for square and polar cells alike: the cell position
// along each axis, what each axis contributes, and the shading of the three channels.
// The fast routines fall back on it wherever their whole-number offsets cannot decide.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame.h"
#include "lattix.h"
#include "vlmath.h"

namespace lattix {

// The per-frame values with the two per-channel-value tables the written order looks up.
struct Shading {
    Setup s;
    double keep[256];   // V x (1 - w) per channel value V
    int32_t dark[256];  // Bubble's value where the spot is negative: V - E, held as a float
};

inline void MakeShading(const Setup& s, Shading* out) {
    out->s = s;
    for (int v = 0; v < 256; ++v) {
        out->keep[v] = static_cast<double>(v) * (1.0 - static_cast<double>(s.rampWeight));
        out->dark[v] = vl::ToInt(static_cast<float>(static_cast<double>(v) - s.bright));
    }
}

// 255 / Amount / 2: what the ramps' terms are weighed by.
inline double HalfRate(const Setup& s) { return 255.0 / s.amount * 0.5; }

// S x frac(v / S), frac taken toward zero: the position within a cell along one axis.
inline float CellPos(double v, float S) {
    const double q = v / S;
    return static_cast<float>(static_cast<double>(S) * (q - std::trunc(q)));
}

// The polar cells measure the angle in turn units: a turn is 1024 of them, 512 at angle 0.
constexpr double kUnitsPerTurn = 1024.0, kUnitsAtZeroAngle = 512.0;

// Degrees to turn units.
inline float TurnUnits(float theta) {
    return static_cast<float>(static_cast<double>(theta) * kUnitsPerTurn / 360.0 + kUnitsAtZeroAngle);
}

// The polar position a from the angle in radians as PointAngle works it out before its
// float rounding (the angle's quadrant already applied).
inline float WebTurnPos(const Setup& s, double radians) {
    const float theta = static_cast<float>(static_cast<double>(static_cast<float>(radians)) * 180.0 / vl::kPi314);
    return CellPos(TurnUnits(theta), s.cell);
}

// Polar cell position: a along the circle, b along the radius.
inline void WebPos(const Setup& s, int32_t x, int32_t y, float* a, float* b) {
    const float theta = static_cast<float>(
        vl::PointAngle(static_cast<float>(x), static_cast<float>(y), s.cx, s.cy));
    *a = CellPos(TurnUnits(theta), s.cell);
    const double dx = static_cast<double>(x) - s.cx, dy = static_cast<double>(y) - s.cy;
    *b = CellPos(std::sqrt(dx * dx + dy * dy), s.cell);
}

// What one axis contributes, a function of a alone (or b alone): Bubble the squared
// distance to the spot centre along that axis, the ramps the (inverted) ramp value
// held as a float.
template <int M, bool Inv>
inline double AxisTerm(const Setup& s, float pos, float spotPos, float shift) {
    if constexpr (M == kBubble) {
        const double d = static_cast<double>(pos) - spotPos;
        return d * d;
    } else {
        float m = static_cast<float>(vl::MapRange(pos, 0, s.cell, 0, shift));
        if (Inv) m = static_cast<float>(std::fabs(static_cast<double>(shift) - m));
        return m;
    }
}

template <int M, bool Inv>
inline double ColTerm(const Setup& s, float a) { return AxisTerm<M, Inv>(s, a, s.spotX, s.xShift); }
template <int M, bool Inv>
inline double RowTerm(const Setup& s, float b) { return AxisTerm<M, Inv>(s, b, s.spotY, s.yShift); }

// One pixel from its two axis terms: the three channel values, clamped and mixed.
template <int M, bool Inv>
inline void Shade(const Shading& sh, double colTerm, double rowTerm, vl::Pixel p, uint8_t* out) {
    const Setup& s = sh.s;
    const int v[3] = {p.r, p.g, p.b};
    int32_t c[3];
    if constexpr (M == kBubble) {
        float sp = static_cast<float>(255.0 - std::sqrt(colTerm + rowTerm) * s.spot / s.halfDiagonal);
        if (Inv) sp = static_cast<float>(255.0 - sp + 128.0);
        if (sp < 0) {
            for (int i = 0; i < 3; ++i) c[i] = sh.dark[v[i]];
        } else {
            for (int i = 0; i < 3; ++i)
                c[i] = vl::ToInt(static_cast<float>(static_cast<double>(v[i]) + sp - s.bright));
        }
    } else if constexpr (M == kShine || M == kToaster) {
        const double half = (colTerm + rowTerm) / 2.0;  // (m1 + m2) / 2
        for (int i = 0; i < 3; ++i)
            c[i] = vl::ToInt((static_cast<double>(v[i]) - half) * 255.0 / s.amount + sh.keep[v[i]] + s.bright);
    } else {
        for (int i = 0; i < 3; ++i) c[i] = v[i];
    }
    vl::StorePixel(out, p.a, vl::AlphaMix(c[0], p.a, p.r), vl::AlphaMix(c[1], p.a, p.g),
                   vl::AlphaMix(c[2], p.a, p.b));
}

}  // namespace lattix
