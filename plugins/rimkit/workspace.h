// "Edge Tool"'s instance: the generator, the tables kept from frame to frame (each with
// the values it was filled for), and the column and row buffers of the tabled path, all
// sized for frames of up to kMaxColumns columns and rows.
#pragma once

#include <cstdint>

#include "edge_terms.h"
#include "effect.h"
#include "generator.h"

namespace rimkit {

// "Curved Edge": a1 = Sin1024(ScaledCos(x, y) x X) / 4 depends only on the integer n =
// ScaledCos, which lies within 512 |y| of 0; a2 likewise on ScaledSin. Tables by |n| up to
// kCurveReach (the sign applied after: Sin1024 is odd, so the value of -n is minus that
// of n while n x X does not wrap); a row's larger |n| take the library's sine. The reach
// is what the instance's memory affords: the smaller |n|, which most pixels take.
constexpr int32_t kCurveReach = 576 * kSineAmplitude;  // all of the first 577 rows
constexpr int32_t kCurveMaxFactor = 1800;  // |X|, |Y| whose products with kCurveReach stay below 2^31
static_assert(static_cast<int64_t>(kCurveReach) * kCurveMaxFactor < (int64_t{1} << 31), "n x X must not wrap");

// The tables filled for one set of parameter values: each is refilled only when a value
// it depends on changes.
struct FrameTables {
    // Band offsets by remainder + kMaxBand: for "3 Factor", "4 Factor", "Intensity".
    float bandE[2 * kMaxBand + 1];
    int32_t bandKey[3];
    bool bandFilled = false;
    // "Bubble Edge" offsets by remainder + kMaxBubble: for m7 and "Intensity".
    float bubbleE[2 * kMaxBubble + 1];
    int32_t bubbleKey[2];
    bool bubbleFilled = false;
    // "Grainy Edge": both sines by the generator's result, for F3, F4, X, Y.
    float grainS1[kDraws];
    float grainS2[kDraws];
    int32_t grainKey[4];
    bool grainFilled = false;
    // "Woodcut Edge": the offset by the two chroma values (WoodIndex), for kr, kb, X, Y
    // and "Intensity".
    float woodE[kWoodRows * kWoodCols];
    int32_t woodKey[5];
    bool woodFilled = false;
    // "Curved Edge": a1 and a2 as float bits by |n| (see kCurveReach), for X and Y, filled
    // up to curveFilled (-1: none).
    uint32_t curveA[kCurveReach + 1];
    uint32_t curveB[kCurveReach + 1];
    int32_t curveKey[2];
    int32_t curveFilled = -1;
};

// The per-column terms of the frame being rendered.
struct ColumnBuffers {
    Terms terms[kMaxColumns];
    int32_t dc2[kMaxColumns];   // (x - cx)^2
    double x[kMaxColumns];      // x
    double restD[kMaxColumns];  // W - x
    // "Curved Edge": the columns by |Cos1024(2x)| and by |Sin1024(2x)|, with those values
    // in that order.
    uint16_t cosOrder[kMaxColumns], sinOrder[kMaxColumns];
    double cosSorted[kMaxColumns], sinSorted[kMaxColumns];
};

// One row's working values.
struct RowBuffers {
    float e[kMaxColumns];       // the row's offsets (px)
    float theta[kMaxColumns];   // the row's angles about the Center point (degrees)
    double atan[kMaxColumns];   // atan(|dy| / |dx|) of a row, by |x - cx| - the span's start
    // Arguments of the library's functions, and (in place) their results.
    double a[kMaxColumns], b[kMaxColumns], c[kMaxColumns], d[kMaxColumns];
    double memo[kMaxColumns];    // the row's distance term by |x - hw| ("Curved Edge": rc)
    double memoF[kMaxColumns];   // "Curved Edge": rc rounded to a float (as AtanDegrees takes it)
    float bandRow[kMaxColumns];  // "Jungle Edge": a row's offsets by |x - hw|
    float s1[kMaxColumns];       // "Curved Edge": a row's s1
    uint32_t a1[kMaxColumns], a2[kMaxColumns];  // "Curved Edge": float bits in column order
    uint16_t draws[2 * kMaxColumns];
};

}  // namespace rimkit

struct EffectInstance {
    vl::Generator generator;
    rimkit::FrameTables tables;
    rimkit::ColumnBuffers columns;
    rimkit::RowBuffers rows;
};

// All the instance allocates, at most.
static_assert(sizeof(EffectInstance) <= 4u << 20, "the instance fits in 4 MiB");
