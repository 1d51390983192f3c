// "Feedback": every output pixel takes its colour from the input pixel found by
// walking a radius R from "Center" in a direction theta. theta is the pixel's own
// angle about a centre, reshaped per mode; R is its distance to a centre folded by an
// integer remainder, so rings of the image repeat like a video feedback loop.
#include <cmath>
#include <cstdint>

#include "effect.h"
#include "frame.h"
#include "params.h"

namespace {

using vl::MapRange;
using vl::ToInt;

const vl::ParamSpec kParams[] = {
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

// Per-frame values; floats unless a comment says otherwise.
struct Setup {
    float cx, cy;          // "Center" in layer pixels
    float AN;              // the slider "Angulate", added to every direction (1024 units a turn)
    float angX, angY;      // centre of the pixel's angle: the frame middle, or "Center" with "Radiate"
    float distX, distY;    // centre of the pixel's distance: the middle, or "Center" with the checkbox
    float zA, voA, zB;
    int32_t fbAInt, fbBInt;     // the remainders' divisors (0 counts as 1)
    int32_t tunnelDividend;     // T(MapRange(FB, 0, 511, 0, Dg))
    double tunnelZoom;          // MapRange(ZO, 0, 511, 0, -Dg), kept double
    double tunnelTwist;         // MapRange(VO, 0, 511, 1, 32), kept double
    int32_t W4;                 // input pixels per row, padding included
    int32_t limit, lastRow;     // W4 x H and (H - 1) x W4, 32-bit
};

// The input pixel distance and angle terms of one column or one row, as doubles exactly
// as the angle helper and the distance form them.
struct Axis {
    double toPixel;    // pixel - angle centre
    double toCentre;   // angle centre - pixel
    double distSq;     // (pixel - distance centre)^2
};

// Columns and rows are 16-bit counts, so these always suffice.
Axis g_columns[32768];

inline Axis MakeAxis(int32_t p, float angleCentre, float distCentre) {
    const double d = static_cast<double>(p) - distCentre;
    return Axis{static_cast<double>(p) - angleCentre, static_cast<double>(angleCentre) - p, d * d};
}

// Angle in degrees about the angle centre, from the precomputed differences; the
// same quadrant tests and quotients as the shared helper (3.14 / 6.28 offsets, NaN at
// the centre itself).
inline double AngleDegrees(const Axis& col, const Axis& row, bool above) {
    double t;
    if (above) {
        if (col.toCentre > 0)  // x < centre
            t = std::atan(row.toCentre / col.toCentre) + vl::kPi314;
        else
            t = vl::kTwoPi628 - std::atan(row.toCentre / col.toPixel);
    } else {
        if (col.toPixel > 0)  // x > centre
            t = std::atan(row.toPixel / col.toPixel);
        else
            t = vl::kPi314 - std::atan(row.toPixel / col.toCentre);
    }
    return static_cast<double>(static_cast<float>(t)) * 180.0 / vl::kPi314;
}

// Linear input index of the sample: R along theta from "Center", fractions of the
// centre kept until the single truncation, then clamped as one index.
inline int32_t SampleIndex(const Setup& s, float R, float w) {
    const float theta = static_cast<float>((static_cast<double>(w) + s.AN) / 1024.0 * 360.0);
    const float thetaR = static_cast<float>(static_cast<double>(theta) * vl::kPi314 / 180.0);
    const double c = std::cos(static_cast<double>(thetaR));
    const double sn = std::sin(static_cast<double>(thetaR));
    const float sx = static_cast<float>(static_cast<double>(ToInt(static_cast<double>(R) * c)) + s.cx);
    const float sy = static_cast<float>(static_cast<double>(ToInt(static_cast<double>(R) * sn)) + s.cy);
    int32_t i = ToInt(static_cast<double>(sy) * s.W4 + sx);
    if (i >= s.limit)
        i = s.lastRow;
    else if (i <= 0)
        i = 0;
    return i;
}

// One output channel: float arithmetic, the sampled part truncated first.
inline uint8_t Mix(float a, float own, int sampled) {
    const int32_t part = ToInt(static_cast<float>(sampled) * a / 255.0f);
    return static_cast<uint8_t>(ToInt((255.0f - a) * own / 255.0f + static_cast<float>(part)));
}

// Per pixel of one row, the byte offset of its sample, or -1 where the sample lies
// outside the input buffer (reads as zeros). The samples scatter over the whole input;
// working out a row first, prefetching as we go, keeps the reads from stalling.
int64_t g_sampleOffsets[32768];

template <int M>
void FindSamples(const vl::Frame& frame, const Setup& s, int32_t y) {
    const Axis row = MakeAxis(y, s.angY, s.distY);
    const bool above = static_cast<float>(y) < s.angY;
    for (int32_t x = 0; x < frame.cols; ++x) {
        const Axis& col = g_columns[x];
        float ang = static_cast<float>(AngleDegrees(col, row, above));
        const float dist = static_cast<float>(std::sqrt(col.distSq + row.distSq));
        ang = static_cast<float>(static_cast<double>(ang) * (1024.0 / 360.0));

        float w;
        if constexpr (M == kSimple || M == kSpecial) w = ang;
        else if constexpr (M == kSinus) w = static_cast<float>(vl::Sin1024(ang));
        else if constexpr (M == kCosinus) w = static_cast<float>(vl::Cos1024(ang));
        else if constexpr (M == kTangens) w = static_cast<float>(vl::Tan1024(ang));
        else if constexpr (M == kQuad) {
            const float tangent = static_cast<float>(vl::Tan1024(static_cast<float>(static_cast<double>(ang) + 1.0)));
            w = static_cast<float>(std::sqrt(std::fabs(vl::Cos1024(ang) * tangent)));
        } else
            w = static_cast<float>(s.tunnelTwist * ang + s.AN);

        float R;
        if constexpr (M == kSpecial)
            R = static_cast<float>(static_cast<double>(vl::SafeMod(ToInt(dist), s.fbAInt)) + dist + s.zA);
        else if constexpr (M == kTunnel)
            R = static_cast<float>((static_cast<double>(dist) - vl::SafeMod(s.tunnelDividend, ToInt(dist))) +
                                   s.tunnelZoom);
        else
            R = static_cast<float>(
                static_cast<double>(vl::SafeMod(ToInt(static_cast<double>(s.voA) - dist), s.fbBInt)) - s.zB);

        const int64_t offset = 4 * static_cast<int64_t>(SampleIndex(s, R, w));
        if (offset >= 0 && offset + 4 <= frame.inBytes) {
            __builtin_prefetch(frame.in + offset);  // fetched while the next pixels are worked out
            g_sampleOffsets[x] = offset;
        } else {
            g_sampleOffsets[x] = -1;
        }
    }
}

template <int M>
inline void ShadePixel(const vl::Pixel& p, int64_t sampleOffset, const uint8_t* in, uint8_t* out) {
    int nr = p.r, ng = p.g, nb = p.b;
    if constexpr (M != kPassThrough) {
        if (sampleOffset >= 0) {
            const uint8_t* q = in + sampleOffset;
            nr = q[1], ng = q[2], nb = q[3];
        } else {
            nr = ng = nb = 0;
        }
    }
    const float a = static_cast<float>(p.a);
    vl::StorePixel(out, p.a, Mix(a, static_cast<float>(p.r), nr), Mix(a, static_cast<float>(p.g), ng),
                   Mix(a, static_cast<float>(p.b), nb));
}

template <int M>
void RenderMode(const vl::Frame& frame, const Setup& s) {
    if constexpr (M != kPassThrough)
        for (int32_t x = 0; x < frame.cols; ++x) g_columns[x] = MakeAxis(x, s.angX, s.distX);
    for (int32_t y = 0; y < frame.height; ++y) {
        if constexpr (M != kPassThrough) FindSamples<M>(frame, s, y);
        uint8_t* outRow = frame.out + static_cast<int64_t>(y) * frame.outRowbytes;
        const int64_t rowStart = static_cast<int64_t>(y) * frame.inRowbytes;
        if (rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(frame.cols) <= frame.inBytes) {
            const uint8_t* inRow = frame.in + rowStart;
            for (int32_t x = 0; x < frame.cols; ++x) {
                const uint8_t* p = inRow + 4 * x;
                ShadePixel<M>(vl::Pixel{p[0], p[1], p[2], p[3]}, g_sampleOffsets[x], frame.in, outRow + 4 * x);
            }
        } else {
            for (int32_t x = 0; x < frame.cols; ++x)
                ShadePixel<M>(vl::ReadInput(frame, x, y), g_sampleOffsets[x], frame.in, outRow + 4 * x);
        }
    }
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, kParams);
}

void Render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output) {
    vl::Frame frame = vl::MakeFrame(params, output);
    // Both loop bounds are 16-bit; a negative stride writes nothing.
    frame.height = static_cast<int16_t>(frame.height);
    frame.cols = output->rowbytes < 4 ? 0 : static_cast<int16_t>(output->rowbytes / 4);
    if (frame.height <= 0 || frame.cols <= 0) return;

    auto slider = [&](int index) { return static_cast<float>(params[index]->u.fs_d.value); };
    const float FB = slider(3), VO = slider(4), ZO = slider(5);
    const int32_t W = output->width, H = output->height;
    const int32_t hw = W / 2, hh = H / 2;
    const float Dg = static_cast<float>(
        std::sqrt(static_cast<double>(vl::WrapAdd(vl::WrapMul(hw, hw), vl::WrapMul(hh, hh)))));
    const float halfDg = static_cast<float>(Dg / 2.0);
    const float mx = static_cast<float>(hw), my = static_cast<float>(hh);

    Setup s;
    s.cx = static_cast<float>(params[2]->u.td.x_value) / 65536.0f;
    s.cy = static_cast<float>(params[2]->u.td.y_value) / 65536.0f;
    s.AN = slider(6);
    const bool angulate = params[7]->u.bd.value != 0;
    const bool radiate = (params[8]->u.bd.value & 0xFFFF) != 0;
    s.angX = radiate ? s.cx : mx;
    s.angY = radiate ? s.cy : my;
    s.distX = angulate ? s.cx : mx;
    s.distY = angulate ? s.cy : my;
    const float fbA = static_cast<float>(MapRange(FB, 0, 511, halfDg, 0));
    s.zA = static_cast<float>(MapRange(ZO, 0, 511, static_cast<float>(-Dg / 2.0), halfDg));
    const float fbB = static_cast<float>(MapRange(FB, 0, 511, Dg, 0));
    s.voA = static_cast<float>(MapRange(VO, 0, 511, 0, Dg));
    s.zB = static_cast<float>(MapRange(ZO, 0, 511, 0, Dg));
    s.fbAInt = ToInt(fbA);
    s.fbBInt = ToInt(fbB);
    s.tunnelDividend = ToInt(MapRange(FB, 0, 511, 0, Dg));
    s.tunnelZoom = MapRange(ZO, 0, 511, 0, -Dg);
    s.tunnelTwist = MapRange(VO, 0, 511, 1, 32);
    s.W4 = frame.inRowPixels;
    s.limit = vl::WrapMul(s.W4, H);
    s.lastRow = vl::WrapMul(vl::WrapSub(H, 1), s.W4);

    switch (vl::ModeIndex(params[1])) {
        case kSimple: return RenderMode<kSimple>(frame, s);
        case kSinus: return RenderMode<kSinus>(frame, s);
        case kCosinus: return RenderMode<kCosinus>(frame, s);
        case kTangens: return RenderMode<kTangens>(frame, s);
        case kSpecial: return RenderMode<kSpecial>(frame, s);
        case kQuad: return RenderMode<kQuad>(frame, s);
        case kTunnel: return RenderMode<kTunnel>(frame, s);
        default: return RenderMode<kPassThrough>(frame, s);
    }
}
