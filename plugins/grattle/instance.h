// "Grattle": the instance (every table the modes keep from frame to frame, and the
// generator) and the modes' render routines, one file per mode family.
#pragma once

#include <cstdint>

#include "effect.h"
#include "frame.h"
#include "generator.h"
#include "grattle.h"
#include "tail.h"

namespace grattle {

// "Noisy Painting": the two draws of a channel enter only through Sin1024 and Cos1024
// of their scaled values; with 32768 possible draws both are tables per "Density".
constexpr int kDraws = 32768;
struct PaintTables {
    float sine[kDraws];  // the sine is held as a float
    double cosine[kDraws];
    // Both in steps of 1/32, rounded to the nearest (off by at most 1/64): small enough
    // to stay in the cache beside the sampled rows.
    int16_t sineSteps[kDraws], cosineSteps[kDraws];
    bool finite;  // every entry of both tables is finite
    uint32_t densityBits;
    bool valid = false;
};

// The displacement per step count t = 32 s' - 32 c' + 32 d (|t| <= kStepBound) where
// the margin leaves no doubt, else kUnsure; for frames whose displacements stay within
// +-127. Kept while the step's unit (from the divisor) and "Brightness" stay.
constexpr int32_t kPaintStepsPerUnit = 32;
constexpr int32_t kStepBound = kPaintStepsPerUnit * (1024 + 255);
constexpr int32_t kShiftMost = 127;  // the largest displacement one signed byte holds
constexpr int32_t kUnsure = -kShiftMost - 1;
struct PaintShiftTable {
    int8_t shift[2 * kStepBound + 1];  // 80 KB
    double unit, brightness;
    bool valid = false;
};

// "Sharpness Noise": the kernel's sum (-1020 .. 1275) and the input channel enter through
// separate terms, so both are tables per channel; kept while "Amount", "Brightness" and
// the tints stay.
constexpr int32_t kKernelMin = -4 * 255, kKernelMax = 5 * 255;
constexpr int32_t kKernelSpan = kKernelMax - kKernelMin + 1;
struct SharpKey {
    uint32_t amount, brightness, blending;
    int32_t tint[3];
    bool overlay, colored;
    bool operator==(const SharpKey& o) const {
        return amount == o.amount && brightness == o.brightness && blending == o.blending && tint[0] == o.tint[0] &&
               tint[1] == o.tint[1] && tint[2] == o.tint[2] && overlay == o.overlay && colored == o.colored;
    }
};
struct SharpTerms {
    double kernel[3][kKernelSpan];  // (S + Br) * kc: Br "Brightness", kc the gain plus the tint
    double input[3][256];           // (1 - kc) * ic
    bool narrow;                    // every value stays well inside 32 bits
    uint32_t amountBits, brightnessBits;
    int32_t tint[3];
    bool valid = false;
};

// On a frame whose input rows are whole pixels the kernel's centre away from the clamp
// is the input pixel, so S = 5 ic - N with the neighbours' sum N (0 .. 1020): a
// channel's whole chain (kernel, overlay, blend, clamp) is one byte per (ic, N).
constexpr int kNeighbourSpan = 4 * 255 + 1;
struct SharpTables {
    uint8_t byte[3][256][kNeighbourSpan];  // [channel][ic][N], 784 KB
    SharpKey key, lastKey;                 // the values the tables hold; the last frame's
    bool keyValid = false, lastKeyValid = false;
};

// "Overpainter": the sample columns and row starts of its shift, per column and row of
// frames up to vl::kMaxFrameSide on a side (padding columns beyond it are computed per
// pixel). Kept while the shift, the input's row length and the frame's size stay.
struct ShiftTables {
    int32_t column[vl::kMaxFrameSide];
    int32_t rowStart[vl::kMaxFrameSide];  // the shifted row times the row length
    uint32_t shiftBits;
    int32_t rowPixels, columns, rows;
    bool valid = false;
};

// Noise Creator and Brightness Grain (noise.cpp).
void RenderNoiseCreator(const vl::Frame& f, const Setup& s, const Tail& tail, vl::Generator& generator);
void RenderBrightnessGrain(const vl::Frame& f, const Setup& s, const Tail& tail, WindowTable& window,
                           vl::Generator& generator);
// Noisy Painting (painting.cpp).
void RenderNoisyPainting(const vl::Frame& f, const Setup& s, const Tail& tail, PaintTables& paint,
                         PaintShiftTable& shifts, FoldTable& fold, vl::Generator& generator);
// Sharpness Noise (sharpness.cpp).
void RenderSharpnessNoise(const vl::Frame& f, const Setup& s, const Tail& tail, SharpTerms& terms,
                          SharpTables& tables);
// Overpainter, Mud and Slicer (displace_hold.cpp).
void RenderOverpainter(const vl::Frame& f, const Setup& s, const Tail& tail, ShiftTables& shifts);
void RenderMud(const vl::Frame& f, const Setup& s, const Tail& tail, FoldTable& fold);
void RenderSlicer(const vl::Frame& f, const Setup& s, const Tail& tail, FoldTable& fold);

}  // namespace grattle

// Everything a render reads or writes besides its frame: about 1.9 MB of tables.
struct EffectInstance {
    vl::Generator generator;
    grattle::Tail tail;
    grattle::FoldTable fold;
    grattle::WindowTable window;
    grattle::PaintTables paint;
    grattle::PaintShiftTable paintShift;
    grattle::SharpTerms sharpTerms;
    grattle::SharpTables sharp;
    grattle::ShiftTables overpaintShift;
};
