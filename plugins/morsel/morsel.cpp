// "Redezorav": ten wave-interference patterns, each the difference of two wave terms
// of the pixel position, its angle and its distance about a centre, scaled per
// channel, shifted by a cycle offset and folded into 0..255 by a triangle wave.
//
// Speed: most terms depend on the column only or the row only. Column terms are kept
// in fixed tables (filled once per frame, per block of up to kMaxCols columns), row
// terms are computed once at the start of each row, slider-only terms once per frame.
// The mode, the angle helper and Shadow are template arguments, so the pixel loop has
// no branch on a per-frame choice.
#include <cmath>
#include <cstdint>

#include "effect.h"
#include "frame.h"
#include "params.h"

namespace {

const vl::ParamSpec kParams[] = {
    vl::Popup("Effect", "Eggs|Cheese|Butter|Marmelade|Sausage|Flower|Magnolia|Butterfly|Plate|Wall"),
    vl::Point("Center"),
    vl::FloatSlider("Wave1", 0, 128, 121, 2),
    vl::FloatSlider("Wave2", 0, 128, 63, 2),
    // The two defaults above their maximum are registered as they stand: the host
    // starts the slider at 277 and MapRange clamps it like 255.
    vl::FloatSlider("Zoom", 0, 255, 277, 2),
    vl::FloatSlider("Complexity", 0, 255, 277, 2),
    vl::FloatSlider("Cycle", 0, 255, 175, 2),
    vl::FloatSlider("Red", 0, 255, 128, 2),
    vl::FloatSlider("Green", 0, 255, 35, 2),
    vl::FloatSlider("Blue", 0, 255, 198, 2),
    vl::Checkbox("Angulate"),
    vl::Checkbox("Radiate"),
    vl::Checkbox("Shadow"),
};

using vl::Cos1024;
using vl::Sin1024;
using vl::Tan1024;

// Per-frame values. Values held as floats are kept here as doubles of those floats,
// so that every expression below is evaluated in double precision.
struct Setup {
    int16_t mode;
    bool shadow;
    bool pointAngle;              // Radiate alone: the angle about the layer middle
    int32_t cx, cy;               // Center, whole pixels
    int32_t width, height;        // output size, the divisors of u, v and s
    int32_t angleCx, angleCy;     // centre of AtanDegrees
    int32_t distCx, distCy;       // centre of the distance d
    float hwf, hhf;               // layer middle as PointAngle takes it
    double wave1, wave2;          // sliders, rounded to floats
    double zoomDiv;               // Z, a float in 1..255 (NaN for a NaN Zoom)
    double zoomDiv2, zoomDiv4, zoomDiv8;         // 2Z, 4Z, 8Z (exact)
    double halfWave1, quarterWave2, twiceWave2, fourWave2;  // Wave1 / 2, ... (exact)
    double halfDiagonal;          // D, in double precision
    double sinWave1, cosWave1, sinWave2, cosHalfDiagonal;   // slider-only helper terms
    double ampRed, ampGreen, ampBlue;  // integer amplitudes (Shadow: C * C in ampRed)
    int32_t cycleOffset;          // K
    int32_t brightness;           // Shadow: trunc(Red)
};

Setup MakeSetup(PF_ParamDef* params[], const PF_LayerDef* output) {
    auto slider = [&](int index) { return static_cast<float>(params[index]->u.fs_d.value); };
    Setup s;
    s.mode = vl::ModeIndex(params[1]);
    s.cx = vl::ToInt(static_cast<float>(params[2]->u.td.x_value / 65536.0));
    s.cy = vl::ToInt(static_cast<float>(params[2]->u.td.y_value / 65536.0));
    const float wave1 = slider(3), wave2 = slider(4), zoom = slider(5), complexity = slider(6);
    const float cycle = slider(7), red = slider(8), green = slider(9), blue = slider(10);
    const bool angulate = params[11]->u.bd.value != 0, radiate = params[12]->u.bd.value != 0;
    s.shadow = params[13]->u.bd.value != 0;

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

    s.width = output->width;
    s.height = output->height;
    const int32_t hw = output->width / 2, hh = output->height / 2;
    s.halfDiagonal = std::sqrt(static_cast<double>(vl::WrapAdd(vl::WrapMul(hw, hw), vl::WrapMul(hh, hh))));
    s.pointAngle = radiate && !angulate;
    s.angleCx = s.cx;
    s.angleCy = s.cy;
    s.hwf = static_cast<float>(hw);
    s.hhf = static_cast<float>(hh);
    const bool distFromMiddle = angulate && !radiate;
    s.distCx = distFromMiddle ? hw : s.cx;
    s.distCy = distFromMiddle ? hh : s.cy;

    s.wave1 = wave1;
    s.wave2 = wave2;
    s.zoomDiv = Z;
    s.zoomDiv2 = 2.0 * Z;
    s.zoomDiv4 = 4.0 * Z;
    s.zoomDiv8 = 8.0 * Z;
    s.halfWave1 = static_cast<double>(wave1) / 2.0;
    s.quarterWave2 = static_cast<double>(wave2) / 4.0;
    s.twiceWave2 = 2.0 * wave2;
    s.fourWave2 = static_cast<double>(wave2) * 4.0;
    s.sinWave1 = Sin1024(wave1);
    s.cosWave1 = Cos1024(wave1);
    s.sinWave2 = Sin1024(wave2);
    s.cosHalfDiagonal = Cos1024(static_cast<float>(s.halfDiagonal));
    return s;
}

// The loop counts are signed 16-bit: 32768 rows or more (or columns of the stride)
// give a negative count and draw nothing. A missing output or a negative stride
// draws nothing either.
void LoopCounts(const vl::Frame& f, int32_t* rows, int32_t* cols) {
    *rows = static_cast<int16_t>(f.height);
    *cols = static_cast<int16_t>(f.outRowbytes >> 2);
    if (!f.out || f.outRowbytes < 0) *rows = 0;
}

// Integer positions: 32-bit divisions (toward zero) of a difference shifted left by 10.
inline int32_t U(const Setup& s, int32_t x) { return vl::SafeDiv(vl::WrapMul(vl::WrapSub(x, s.cx), 1024), s.width); }
inline int32_t V(const Setup& s, int32_t y) { return vl::SafeDiv(vl::WrapMul(vl::WrapSub(y, s.cy), 1024), s.height); }
inline int32_t S(const Setup& s, int32_t x) { return vl::SafeDiv(vl::WrapMul(x, 1024), s.width); }

// The angle in degrees on the 1024-step circle of Sin1024 / Cos1024.
inline float Phi(float theta) { return static_cast<float>(static_cast<double>(theta) * 2.8444444444444446); }

// Triangle fold of a level into 0..255 by its low 9 bits (two's complement).
inline int32_t FoldedLevel(double amplitude, float p, int32_t cycleOffset) {
    const uint32_t k = static_cast<uint32_t>(vl::ToInt(amplitude * p + cycleOffset)) & 511u;
    return static_cast<int32_t>(k ^ ((k >> 8) * 511u));  // 511 - k for k >= 256, without a branch
}

inline int32_t ShadowChannel(int input, int32_t folded, int32_t brightness) {
    return vl::WrapAdd(input - folded, brightness);
}

enum Mode { kEggs, kCheese, kButter, kMarmelade, kSausage, kFlower, kMagnolia, kButterfly, kPlate, kWall };

// Which inputs a mode's two terms take.
constexpr bool FirstFromColumn(int m) { return m == kEggs || m == kCheese || m == kWall; }
constexpr bool SecondFromRow(int m) { return FirstFromColumn(m); }
constexpr bool SecondFromColumn(int m) { return m == kButter || m == kMarmelade || m == kSausage || m == kPlate; }
constexpr bool UsesDistance(int m) {
    return m == kButter || m == kFlower || m == kMagnolia || m == kButterfly || m == kPlate;
}
constexpr bool UsesAngle(int m) { return m >= kMarmelade && m <= kButterfly; }

// Column tables for one block of columns. Static: nothing is allocated per frame.
constexpr int32_t kMaxCols = 8192;
struct ColumnTable {
    float first[kMaxCols];     // first term of u (Eggs, Cheese, Wall), held as a float
    double second[kMaxCols];   // second term of s (Butter, Marmelade, Sausage, Plate)
    float angle[kMaxCols];     // x - cx for AtanDegrees, or x for PointAngle
    int32_t distSq[kMaxCols];  // (x - distance centre x)^2, 32-bit
};
ColumnTable g_columns;

// Values that depend on the row only.
struct RowValues {
    double second;   // second term of v (Eggs, Cheese, Wall)
    float angle;     // y - cy for AtanDegrees, or y for PointAngle
    int32_t distSq;  // (y - distance centre y)^2, 32-bit
};

template <int M>
float FirstOfColumn(const Setup& s, int32_t x) {
    const int32_t u = U(s, x);
    if constexpr (M == kEggs) return static_cast<float>(Cos1024(static_cast<float>(u * s.wave1 / s.zoomDiv)));
    if constexpr (M == kCheese)
        return static_cast<float>(
            Cos1024(static_cast<float>(Sin1024(static_cast<float>(u)) * s.halfWave1 / s.zoomDiv2)));
    if constexpr (M == kWall) return static_cast<float>(Tan1024(static_cast<float>(u * s.wave1 / s.zoomDiv)));
    return 0;
}

template <int M>
double SecondOfRow(const Setup& s, int32_t y) {
    const int32_t v = V(s, y);
    if constexpr (M == kEggs) return Sin1024(static_cast<float>(v * s.wave2 / s.zoomDiv));
    if constexpr (M == kCheese)
        return Sin1024(static_cast<float>(Cos1024(static_cast<float>(v)) * s.quarterWave2 / s.zoomDiv));
    if constexpr (M == kWall) return Tan1024(static_cast<float>(v * s.wave2 / s.zoomDiv));
    return 0;
}

template <int M>
double SecondOfColumn(const Setup& s, int32_t x) {
    const int32_t sx = S(s, x);
    if constexpr (M == kButter) return Sin1024(static_cast<float>(s.twiceWave2 * sx / s.zoomDiv));
    return Sin1024(static_cast<float>(sx * s.wave2 / s.zoomDiv));
}

// The distance-only first terms (d is the float distance, q = d * 1024 / D).
template <int M>
double FirstOfDistance(const Setup& s, float d) {
    if constexpr (M == kButter) {
        const double q = static_cast<double>(d) * 1024.0 / s.halfDiagonal;
        return Cos1024(static_cast<float>(q * s.wave1 / s.zoomDiv8));
    } else if constexpr (M == kFlower) {
        const double q = static_cast<double>(d) * 1024.0 / s.halfDiagonal;
        return Cos1024(static_cast<float>(q * s.wave1 / s.zoomDiv4));
    } else if constexpr (M == kMagnolia) {
        const double q = static_cast<double>(d) * 1024.0 / s.halfDiagonal;
        return Sin1024(static_cast<float>(Sin1024(static_cast<float>(q)) * s.wave1 / s.zoomDiv4));
    } else if constexpr (M == kButterfly) {
        const float h = static_cast<float>(1024.0 * Cos1024(d));
        const double g = h / s.cosHalfDiagonal;
        return Sin1024(static_cast<float>(Sin1024(static_cast<float>(g)) * s.wave1 / s.zoomDiv8));
    } else {  // kPlate
        return Cos1024(static_cast<float>(Sin1024(static_cast<float>(d / s.zoomDiv)) * s.sinWave1));
    }
}

template <int M>
double FirstOfAngle(const Setup& s, float phi) {
    if constexpr (M == kMarmelade) return Cos1024(static_cast<float>(s.wave1 * phi / s.zoomDiv));
    return Cos1024(static_cast<float>(Sin1024(static_cast<float>(phi / s.zoomDiv)) * s.cosWave1));  // kSausage
}

template <int M>
double SecondOfAngle(const Setup& s, float phi) {
    if constexpr (M == kFlower) return Sin1024(static_cast<float>(s.fourWave2 * phi / s.zoomDiv));
    if constexpr (M == kMagnolia) return Cos1024(static_cast<float>(s.sinWave2 * phi / s.zoomDiv));
    return Cos1024(static_cast<float>(Cos1024(phi) * s.sinWave2 / s.zoomDiv));  // kButterfly
}

template <int M, bool kPointAngle>
void FillColumns(const Setup& s, int32_t x0, int32_t n) {
    ColumnTable& c = g_columns;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = x0 + i;
        if constexpr (FirstFromColumn(M)) c.first[i] = FirstOfColumn<M>(s, x);
        if constexpr (SecondFromColumn(M)) c.second[i] = SecondOfColumn<M>(s, x);
        if constexpr (UsesAngle(M))
            c.angle[i] = kPointAngle ? static_cast<float>(x) : static_cast<float>(vl::WrapSub(x, s.angleCx));
        if constexpr (UsesDistance(M)) {
            const int32_t dx = vl::WrapSub(x, s.distCx);
            c.distSq[i] = vl::WrapMul(dx, dx);
        }
    }
}

template <int M, bool kPointAngle>
RowValues RowOf(const Setup& s, int32_t y) {
    RowValues r{};
    if constexpr (SecondFromRow(M)) r.second = SecondOfRow<M>(s, y);
    if constexpr (UsesAngle(M))
        r.angle = kPointAngle ? static_cast<float>(y) : static_cast<float>(vl::WrapSub(y, s.angleCy));
    if constexpr (UsesDistance(M)) {
        const int32_t dy = vl::WrapSub(y, s.distCy);
        r.distSq = vl::WrapMul(dy, dy);
    }
    return r;
}

// P = first term - second term of pixel i of the column block on row r.
template <int M, bool kPointAngle>
inline double Pattern(const Setup& s, int32_t i, const RowValues& r) {
    const ColumnTable& c = g_columns;
    float phi = 0, d = 0;
    if constexpr (UsesAngle(M)) {
        const float theta = static_cast<float>(kPointAngle ? vl::PointAngle(c.angle[i], r.angle, s.hwf, s.hhf)
                                                            : vl::AtanDegrees(c.angle[i], r.angle));
        phi = Phi(theta);
    }
    if constexpr (UsesDistance(M))
        d = static_cast<float>(std::sqrt(static_cast<double>(vl::WrapAdd(c.distSq[i], r.distSq))));

    float first;
    double second;
    if constexpr (FirstFromColumn(M)) {
        first = c.first[i];
        second = r.second;
    } else {
        if constexpr (UsesDistance(M)) first = static_cast<float>(FirstOfDistance<M>(s, d));
        else first = static_cast<float>(FirstOfAngle<M>(s, phi));
        if constexpr (SecondFromColumn(M)) second = c.second[i];
        else second = SecondOfAngle<M>(s, phi);
    }
    return static_cast<double>(first) - second;
}

template <bool kShadow>
inline void Shade(const Setup& s, double P, const vl::Pixel& in, uint8_t* out) {
    const float p = static_cast<float>(P / 16384.0);
    if constexpr (kShadow) {
        const int32_t f = FoldedLevel(s.ampRed, p, s.cycleOffset);
        vl::StorePixel(out, in.a, vl::AlphaMix(ShadowChannel(in.r, f, s.brightness), in.a, in.r),
                       vl::AlphaMix(ShadowChannel(in.g, f, s.brightness), in.a, in.g),
                       vl::AlphaMix(ShadowChannel(in.b, f, s.brightness), in.a, in.b));
    } else {
        vl::StorePixel(out, 255, vl::AlphaMix(FoldedLevel(s.ampRed, p, s.cycleOffset), in.a, in.r),
                       vl::AlphaMix(FoldedLevel(s.ampGreen, p, s.cycleOffset), in.a, in.g),
                       vl::AlphaMix(FoldedLevel(s.ampBlue, p, s.cycleOffset), in.a, in.b));
    }
}

// Visits the rows of one block of columns [x0, x0 + n), reading the input directly on
// rows that lie wholly inside its buffer.
template <typename PixelFn>
inline void ForBlock(const vl::Frame& f, int32_t rows, int32_t x0, int32_t n, PixelFn&& fn) {
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes + 4 * static_cast<int64_t>(x0);
        const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes + 4 * static_cast<int64_t>(x0);
        fn.BeginRow(y);
        if (rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(n) <= f.inBytes) {
            const uint8_t* p = f.in + rowStart;
            for (int32_t i = 0; i < n; ++i, p += 4) fn(i, vl::Pixel{p[0], p[1], p[2], p[3]}, outRow + 4 * i);
        } else {
            for (int32_t i = 0; i < n; ++i) fn(i, vl::ReadInput(f, x0 + i, y), outRow + 4 * i);
        }
    }
}

template <int M, bool kPointAngle, bool kShadow>
struct PatternPixels {
    const Setup& s;
    RowValues row;
    void BeginRow(int32_t y) { row = RowOf<M, kPointAngle>(s, y); }
    void operator()(int32_t i, const vl::Pixel& in, uint8_t* out) const {
        Shade<kShadow>(s, Pattern<M, kPointAngle>(s, i, row), in, out);
    }
};

template <int M, bool kPointAngle, bool kShadow>
void RenderPattern(const vl::Frame& f, const Setup& s, int32_t rows, int32_t cols) {
    for (int32_t x0 = 0; x0 < cols; x0 += kMaxCols) {
        const int32_t n = cols - x0 < kMaxCols ? cols - x0 : kMaxCols;
        FillColumns<M, kPointAngle>(s, x0, n);
        ForBlock(f, rows, x0, n, PatternPixels<M, kPointAngle, kShadow>{s, {}});
    }
}

// A popup value no choice names: the colour passes through the alpha mix unchanged;
// the output alpha follows Shadow as in every mode.
template <bool kShadow>
struct PassThroughPixels {
    void BeginRow(int32_t) {}
    void operator()(int32_t, const vl::Pixel& in, uint8_t* out) const {
        vl::StorePixel(out, kShadow ? in.a : 255, vl::AlphaMix(in.r, in.a, in.r), vl::AlphaMix(in.g, in.a, in.g),
                       vl::AlphaMix(in.b, in.a, in.b));
    }
};

template <int M, bool kShadow>
void RenderMode(const vl::Frame& f, const Setup& s, int32_t rows, int32_t cols) {
    if constexpr (UsesAngle(M)) {
        if (s.pointAngle) return RenderPattern<M, true, kShadow>(f, s, rows, cols);
    }
    RenderPattern<M, false, kShadow>(f, s, rows, cols);
}

template <bool kShadow>
void RenderShadow(const vl::Frame& f, const Setup& s, int32_t rows, int32_t cols) {
    switch (s.mode) {
        case kEggs: return RenderMode<kEggs, kShadow>(f, s, rows, cols);
        case kCheese: return RenderMode<kCheese, kShadow>(f, s, rows, cols);
        case kButter: return RenderMode<kButter, kShadow>(f, s, rows, cols);
        case kMarmelade: return RenderMode<kMarmelade, kShadow>(f, s, rows, cols);
        case kSausage: return RenderMode<kSausage, kShadow>(f, s, rows, cols);
        case kFlower: return RenderMode<kFlower, kShadow>(f, s, rows, cols);
        case kMagnolia: return RenderMode<kMagnolia, kShadow>(f, s, rows, cols);
        case kButterfly: return RenderMode<kButterfly, kShadow>(f, s, rows, cols);
        case kPlate: return RenderMode<kPlate, kShadow>(f, s, rows, cols);
        case kWall: return RenderMode<kWall, kShadow>(f, s, rows, cols);
        default:
            for (int32_t x0 = 0; x0 < cols; x0 += kMaxCols) {
                const int32_t n = cols - x0 < kMaxCols ? cols - x0 : kMaxCols;
                ForBlock(f, rows, x0, n, PassThroughPixels<kShadow>{});
            }
    }
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, kParams);
}

void Render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame frame = vl::MakeFrame(params, output);
    const Setup s = MakeSetup(params, output);
    int32_t rows, cols;
    LoopCounts(frame, &rows, &cols);
    if (s.shadow) RenderShadow<true>(frame, s, rows, cols);
    else RenderShadow<false>(frame, s, rows, cols);
}
