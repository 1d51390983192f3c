// Everything "Colorize" computes and keeps while rendering, held by its instance: the
// per-frame formula tables, the whole-result tables and the rows the fast routine works
// in. Sized here for every frame up to vl::kMaxFrameSide on a side.
#pragma once

#include <cstdint>
#include <cstring>

#include "effect.h"
#include "frame.h"
#include "generator.h"
#include "tinter.h"

namespace tinter {

// Hosts pad rows for alignment; the row routines serve this many padding columns
// beyond the widest frame. Strides beyond that take the per-pixel forms.
constexpr int32_t kMaxRowPadding = 1024;
constexpr int32_t kMaxCols = vl::kMaxFrameSide + kMaxRowPadding;
// Largest |x - hw| and |y - hh| the distance rows serve: hw <= kMaxFrameSide / 2 and
// x < kMaxCols keep every visited column within it.
constexpr int32_t kMaxSpan = kMaxCols;

// What every table depends on: the mode and the sliders as Setup holds them. Compared
// bit for bit, so a slider that is not a number still matches itself.
struct TableKey {
    int32_t mode;
    float first[3], second[3], bri, intensity;
};
inline TableKey KeyOf(int mode, const Setup& s) {
    TableKey k;
    std::memset(&k, 0, sizeof k);
    k.mode = mode;
    for (int c = 0; c < 3; ++c) {
        k.first[c] = s.ch[c].first;
        k.second[c] = s.ch[c].second;
    }
    k.bri = s.bri;
    k.intensity = s.intensity;
    return k;
}
inline bool SameKey(const TableKey& a, const TableKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Per-frame terms of the formulas, indexed by the one byte (or luma, chroma, average)
// they depend on. Each entry is the exact double the formula forms at that point, so
// adding them in the formula's order gives the same result as evaluating it per pixel.
struct FormulaTables {
    double byChannel[3][256];  // a term of the pixel's own channel value
    double byShared[3][256];   // a term of a value shared by the channels (avg, luma, r | b)
    double byU[3][kUCount];    // YUV Intensity: U times the channel's second map
    int32_t result[3][256];    // modes whose whole result depends on the channel value
    bool inside[3][256];       // b&w Limit: value strictly between the channel's sliders
    double weight[3][256];     // grey weights: channel value times its slider
    double fadeWave[3];        // Fade: the sine of the channel's inverted sliders
    double fadeDivisor;
};

// Whole clamped results of each channel, indexed by a byte the channels share (average,
// luma, r | b, grey, distance step) and the channel's own value.
struct ResultTable {
    uint8_t value[3][256][256];
};

// One row of the fast routine. The rows are read with unaligned loads: a 32-bit heap
// aligns the instance to 8 bytes only.
struct RowBuffers {
    uint8_t result[4 * kMaxCols];      // results in pixel byte order (alpha unused)
    uint8_t input[4 * kMaxCols];       // a row read through the bounds test
    double noise[kMaxCols];            // Greyscale's noise per column
    double fall[3][kMaxSpan + 1];      // Twilight's fall-off per |x - hw|
    int32_t stepBySpan[kMaxSpan + 1];  // Fade's distance step per |x - hw|
    int32_t step[kMaxCols];            // and per column
};

// The tables with the key they were filled for (none yet: ready false).
struct Work {
    FormulaTables formulas;
    TableKey formulasKey;
    bool formulasReady = false;
    ResultTable results;
    TableKey resultsKey;
    bool resultsReady = false;
    RowBuffers rows;
};

// The per-pixel forms (formula_tables.cpp): any frame, any stride.
void FillFormulaTables(int mode, const Setup& s, FormulaTables& t);
void RenderPerPixel(int mode, const vl::Frame& frame, const Setup& s, const FormulaTables& t, vl::Generator& generator);

// The fast routine of a mode, or false when the frame needs the per-pixel forms.
bool RenderFast(int mode, const vl::Frame& f, const Setup& s, Work& work, vl::Generator& generator);

}  // namespace tinter
