// "Grid": divides the layer into square cells (or, with "Web", sectors of rings about
// "Center") and shades each pixel by its position within its cell: "Bubble" adds a
// round spot, "Shine" and "Toaster" a linear ramp. The alpha stays unchanged.
#include <cmath>

#include "effect.h"
#include "frame.h"
#include "params.h"

namespace {

using vl::MapRange;
using vl::ToInt;

const vl::ParamSpec kParams[] = {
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

enum ParamIndex { kEffect = 1, kCenter, kGridSize, kXShift, kYShift, kAmount, kBrightness, kWeb, kInvert };

// Unlike the other effects, this one takes the 1-based popup value itself as the mode.
enum Mode { kBubble = 1, kShine = 2, kToaster = 3 };
// A popup value no choice names passes the colour through the alpha mix.
constexpr int kPassThrough = 0;

// Columns and rows up to this count get per-frame tables; wider or taller frames take
// the direct path with the same arithmetic.
constexpr int32_t kMaxTable = 8192;

struct Setup {
    float cx, cy;          // Center, layer pixels
    float cell;            // S: cell size, pixels
    float halfDiagonal;    // D: half the layer diagonal, pixels
    float bright;          // E
    float spot;            // G: Bubble's spot strength
    float spotX, spotY;    // mx, my: Bubble's spot centre within a cell, pixels
    float xShift, yShift;  // ramp heights of Shine and Toaster
    float amount;
    double keep[256];      // V x (1 - 255 / Amount) per channel value V
    int32_t dark[256];     // Bubble's value where the spot is negative: V - E, held as a float
};

// S x frac(v / S), frac taken toward zero: the position within a cell along one axis.
inline float CellPos(double v, float S) {
    const double q = v / S;
    return static_cast<float>(static_cast<double>(S) * (q - std::trunc(q)));
}

// Polar cell position: a along the circle (a turn is 1024 units from 512 at angle 0),
// b along the radius.
inline void WebPos(const Setup& s, int32_t x, int32_t y, float* a, float* b) {
    const float theta = static_cast<float>(
        vl::PointAngle(static_cast<float>(x), static_cast<float>(y), s.cx, s.cy));
    const float t = static_cast<float>(static_cast<double>(theta) * 1024.0 / 360.0 + 512.0);
    *a = CellPos(t, s.cell);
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
        float m = static_cast<float>(MapRange(pos, 0, s.cell, 0, shift));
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
inline void Shade(const Setup& s, double colTerm, double rowTerm, vl::Pixel p, uint8_t* out) {
    const int v[3] = {p.r, p.g, p.b};
    int32_t c[3];
    if constexpr (M == kBubble) {
        float sp = static_cast<float>(255.0 - std::sqrt(colTerm + rowTerm) * s.spot / s.halfDiagonal);
        if (Inv) sp = static_cast<float>(255.0 - sp + 128.0);
        if (sp < 0) {
            for (int i = 0; i < 3; ++i) c[i] = s.dark[v[i]];
        } else {
            for (int i = 0; i < 3; ++i)
                c[i] = ToInt(static_cast<float>(static_cast<double>(v[i]) + sp - s.bright));
        }
    } else if constexpr (M == kShine || M == kToaster) {
        const double half = (colTerm + rowTerm) / 2.0;  // (m1 + m2) / 2
        for (int i = 0; i < 3; ++i)
            c[i] = ToInt((static_cast<double>(v[i]) - half) * 255.0 / s.amount + s.keep[v[i]] + s.bright);
    } else {
        for (int i = 0; i < 3; ++i) c[i] = v[i];
    }
    vl::StorePixel(out, p.a, vl::AlphaMix(c[0], p.a, p.r), vl::AlphaMix(c[1], p.a, p.g),
                   vl::AlphaMix(c[2], p.a, p.b));
}

// Square cells: a depends on x alone and b on y alone, so their terms are tabled once
// per frame.
template <int M, bool Inv>
void RenderSquare(const vl::Frame& f, const Setup& frameSetup) {
    const Setup s = frameSetup;  // a private copy: the pixel stores cannot alias it
    static double colTable[kMaxTable];
    static double rowTable[kMaxTable];
    if (f.cols <= kMaxTable && f.height <= kMaxTable) {
        for (int32_t x = 0; x < f.cols; ++x) colTable[x] = ColTerm<M, Inv>(s, CellPos(x, s.cell));
        for (int32_t y = 0; y < f.height; ++y) rowTable[y] = RowTerm<M, Inv>(s, CellPos(y, s.cell));
        vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
            Shade<M, Inv>(s, colTable[x], rowTable[y], p, out);
        });
    } else {
        vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
            Shade<M, Inv>(s, ColTerm<M, Inv>(s, CellPos(x, s.cell)), RowTerm<M, Inv>(s, CellPos(y, s.cell)), p,
                          out);
        });
    }
}

// Polar cells: angle and radius per pixel. A row's cell positions are worked out in
// one pass and shaded in a second, which keeps the two long dependency chains of a
// pixel (angle and radius) apart from the shading and lets the processor overlap pixels.
template <int M, bool Inv>
void RenderWeb(const vl::Frame& f, const Setup& frameSetup) {
    const Setup s = frameSetup;  // a private copy: the pixel stores cannot alias it
    static double colTerm[kMaxTable];
    static double rowTerm[kMaxTable];
    if (f.cols > kMaxTable) {
        vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
            float a, b;
            WebPos(s, x, y, &a, &b);
            Shade<M, Inv>(s, ColTerm<M, Inv>(s, a), RowTerm<M, Inv>(s, b), p, out);
        });
        return;
    }
    for (int32_t y = 0; y < f.height; ++y) {
        for (int32_t x = 0; x < f.cols; ++x) {
            float a, b;
            WebPos(s, x, y, &a, &b);
            colTerm[x] = ColTerm<M, Inv>(s, a);
            rowTerm[x] = RowTerm<M, Inv>(s, b);
        }
        // The same input rule as the shared loop: whole rows inside the buffer are read
        // directly, others pixel by pixel with zeros outside.
        uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
        const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
        if (rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes) {
            const uint8_t* inRow = f.in + rowStart;
            for (int32_t x = 0; x < f.cols; ++x) {
                const uint8_t* q = inRow + 4 * x;
                Shade<M, Inv>(s, colTerm[x], rowTerm[x], vl::Pixel{q[0], q[1], q[2], q[3]}, outRow + 4 * x);
            }
        } else {
            for (int32_t x = 0; x < f.cols; ++x)
                Shade<M, Inv>(s, colTerm[x], rowTerm[x], vl::ReadInput(f, x, y), outRow + 4 * x);
        }
    }
}

void RenderPassThrough(const vl::Frame& f, const Setup& s) {
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) {
        Shade<kPassThrough, false>(s, 0, 0, p, out);
    });
}

template <int M>
void RenderMode(const vl::Frame& f, const Setup& s, bool web, bool invert) {
    if (web) {
        if (invert) return RenderWeb<M, true>(f, s);
        return RenderWeb<M, false>(f, s);
    }
    if (invert) return RenderSquare<M, true>(f, s);
    return RenderSquare<M, false>(f, s);
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, kParams);
}

void Render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame frame = vl::MakeFrame(params, output);
    auto slider = [&](int index) { return static_cast<float>(params[index]->u.fs_d.value); };
    auto checked = [&](int index) { return static_cast<int16_t>(params[index]->u.bd.value) != 0; };
    const int16_t mode = static_cast<int16_t>(params[kEffect]->u.pd.value);
    const bool web = checked(kWeb), invert = checked(kInvert);

    Setup s;
    // 16.16 fixed layer coordinates; the fraction is kept.
    s.cx = static_cast<float>(params[kCenter]->u.td.x_value / 65536.0);
    s.cy = static_cast<float>(params[kCenter]->u.td.y_value / 65536.0);
    const int32_t width = output->width, height = output->height;
    s.cell = static_cast<float>(MapRange(slider(kGridSize), 0, 255, 0, static_cast<float>(width)));
    const int32_t hw = width / 2, hh = height / 2;
    s.halfDiagonal = static_cast<float>(
        std::sqrt(static_cast<double>(vl::WrapAdd(vl::WrapMul(hw, hw), vl::WrapMul(hh, hh)))));
    s.xShift = slider(kXShift);
    s.yShift = slider(kYShift);
    s.amount = slider(kAmount);
    const float brightness = slider(kBrightness);
    s.spot = static_cast<float>(MapRange(s.amount, 0, 255, 0, 1024));
    s.spotX = static_cast<float>(MapRange(s.xShift, 0, 255, 0, s.cell));
    s.spotY = static_cast<float>(MapRange(s.yShift, 0, 255, 0, s.cell));
    switch (mode) {
        case kBubble: s.bright = static_cast<float>(MapRange(brightness, -127, 128, 386, 128)); break;
        case kShine: s.bright = brightness; break;
        case kToaster: s.bright = static_cast<float>(MapRange(brightness, -127, 128, 255, 0)); break;
        default: s.bright = 0; break;
    }
    const float w = static_cast<float>(255.0 / s.amount);
    for (int v = 0; v < 256; ++v) {
        s.keep[v] = static_cast<double>(v) * (1.0 - static_cast<double>(w));
        s.dark[v] = ToInt(static_cast<float>(static_cast<double>(v) - s.bright));
    }

    switch (mode) {
        case kBubble: return RenderMode<kBubble>(frame, s, web, invert);
        case kShine: return RenderMode<kShine>(frame, s, web, invert);
        case kToaster: return RenderMode<kToaster>(frame, s, web, invert);
        default: return RenderPassThrough(frame, s);
    }
}
