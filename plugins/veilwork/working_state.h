// Everything "Vuriduvore" computes and keeps while rendering, held by its instance: the
// rows the fast routine works in, each mode's own rows, the chain table of "Noise
// Encryption" (kept while the keys stay) and the angle and trigonometry tables (filled
// once). Sized here for every frame up to vl::kMaxFrameSide on a side.
#pragma once

#include <cstdint>
#include <cstring>

#include "atan_steps.h"
#include "effect.h"
#include "frame.h"
#include "trig_steps.h"
#include "veilwork.h"

namespace veilwork {

// Hosts pad rows for alignment; the row routines serve this many padding columns
// beyond the widest frame. Strides beyond that take the per-pixel forms.
constexpr int32_t kMaxRowPadding = 1024;
constexpr int32_t kMaxCols = vl::kMaxFrameSide + kMaxRowPadding;
// Largest |x - hw| the distance rows serve: with hw <= kMaxSpan and x < kMaxCols every
// visited column is within it.
constexpr int32_t kMaxSpan = kMaxCols;

// The input row y when it lies wholly inside the input buffer, else null.
inline const uint8_t* InputRow(const vl::Frame& f, int32_t y) {
    const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
    return rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes ? f.in + rowStart : nullptr;
}

// One row's keys in pixel byte order (alpha, red, green, blue); the alpha bytes stay 0.
// Read with unaligned loads: a 32-bit heap aligns the instance to 8 bytes only.
struct KeyRow {
    uint8_t bytes[4 * kMaxCols];

    void Set(int32_t x, uint8_t r, uint8_t g, uint8_t b) {
        uint8_t* k = bytes + 4 * x;
        k[1] = r;
        k[2] = g;
        k[3] = b;
    }
    void Set(int32_t x, uint8_t all) { Set(x, all, all, all); }
    void SetWord(int32_t x, uint32_t word) { std::memcpy(bytes + 4 * x, &word, sizeof word); }
};

// A pixel's keys as one 32-bit word in memory order (alpha 0, red, green, blue).
inline uint32_t KeyWord(uint32_t r, uint32_t g, uint32_t b) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (r << 16) | (g << 8) | b;
#else
    return (r << 8) | (g << 16) | (b << 24);
#endif
}

// Each mode's own rows; a render runs one mode, so they share their storage.
struct WeakRows {
    uint8_t blueBySpan[kMaxSpan + 1];  // blue key per |x - hw|
};
struct NoiseRows {
    uint8_t q[kMaxCols];           // low three bits of trunc(sqrt(r x y))
    uint8_t before[kMaxCols];      // the chain's three bits before each pixel
    uint8_t input[4 * kMaxCols];   // a row read through the bounds test
};
struct SinusRows {
    uint8_t sinBySpan[kMaxSpan + 1];  // red key per |x - hw|
    uint32_t blueWord[kMaxCols];      // the tangent's key in the blue byte of a pixel's key
    float args[kMaxSpan + 1];         // arguments along the row (by column or by |x - hw|)
    int32_t whole[kMaxSpan + 1];      // their whole sines, cosines or tangents
};
struct AngleRows {
    uint8_t upperLeft[kMaxSpan + 1];   // key index trunc(r * n) & 7, y < hh, x < hw
    uint8_t upperRight[kMaxSpan + 1];  // y < hh, x >= hw
    uint8_t lowerLeft[kMaxSpan + 1];   // y >= hh, x <= hw
    uint8_t lowerRight[kMaxSpan + 1];  // y >= hh, x > hw
    int32_t distance[kMaxSpan + 1];    // trunc(r)
    int32_t units[4][kMaxSpan + 1];    // n per quadrant (upper left, upper right, lower right, lower left)
};
// The per-pixel forms' keys of one row, for keys that are not bytes.
struct WideKeyRows {
    int32_t r[kMaxCols], g[kMaxCols], b[kMaxCols];
};
union ModeRows {
    WeakRows weak;
    NoiseRows noise;
    SinusRows sinus;
    AngleRows angles;
    WideKeyRows wideKeys;
};

// "Noise Encryption": the chain's next three bits for each of the 8^5 cases of (q, red,
// green, blue, chain) bits, for the keys it was filled with.
constexpr uint32_t kChainCases = 1u << 5 * kKeyIndexBits;  // five fields of three bits
struct ChainTable {
    uint8_t next[kChainCases];
    uint8_t keys[kKeyCount];
    bool ready = false;
};

struct Work {
    KeyRow key;
    double radius[kMaxSpan + 1];  // distances from the middle per |x - hw| on one row
    double roots[kMaxCols];       // sqrt(r x y) along one row
    ModeRows mode;
    ChainTable chain;
    vl::Trig1024Steps trig;
    vl::AtanSteps<AngleUnitsStep> angleUnits;
};

// The per-pixel forms (per_pixel.cpp): any frame, any keys.
void RenderPerPixel(int mode, const vl::Frame& f, const Setup& s, int32_t seededKey, WideKeyRows& rows);

// The fast routine of a mode, or false when the frame or keys need the per-pixel forms.
bool RenderFast(int mode, const vl::Frame& f, const Setup& s, int32_t seededKey, Work& work);

}  // namespace veilwork
