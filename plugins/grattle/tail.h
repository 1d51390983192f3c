// "Grattle": the tail every mode ends in: the optional overlay (integer arithmetic,
// done inline), then the blend with the input by "Blending" and the clamp; and the
// tables that fold a mode's value and its tail into one lookup.
#pragma once

#include <cstdint>
#include <cstring>

#include "loop.h"
#include "vlmath.h"

namespace grattle {

inline uint32_t BitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The blend's two terms, v * Bl / 255 and ic * (1 - Bl / 255) (Bl: "Blending"), come
// from small tables: the first over a window of values, the second per input channel. With "Blending" in
// 0..255 the blend never falls as the value rises, for every 32-bit value, so beyond
// the window it saturates where the window's end already gives 255 (or 0); otherwise
// it is evaluated directly.
constexpr int32_t kBlendMin = -512;
constexpr int32_t kBlendSpan = 1280;  // values -512 .. 767
constexpr int32_t kBlendMax = kBlendMin + kBlendSpan - 1;

// Kept while "Blending" keeps its bits.
struct Tail {
    float blending;
    double keep;    // 1 - Bl / 255, the input's share
    bool monotone;  // 0 <= Bl <= 255
    bool clamps;    // monotone, and both window ends saturate for every input channel
    double valueShare[kBlendSpan];  // v * Bl / 255 for v = kBlendMin + index
    double inputShare[256];         // ic * (1 - Bl / 255)
    bool windowHigh[256], windowLow[256];  // the window's top gives 255, its bottom 0
    uint32_t blendingBits;
    bool valid = false;

    int Direct(int ic, int32_t v) const {
        return vl::Clamp255(vl::ToInt(static_cast<double>(v) * blending / 255 + ic * keep));
    }
    int Beyond(int ic, int32_t v) const {
        if (monotone) {
            if (v > kBlendMax && windowHigh[ic]) return 255;
            if (v < kBlendMin && windowLow[ic]) return 0;
        }
        return Direct(ic, v);
    }
    VL_INLINE int Blend(int ic, int32_t v) const {
        if (clamps) {
            // Beyond the window the result equals the window's end: clamp, no test. The
            // sum is finite and small, so the plain conversion is the truncation.
            const int32_t c = v < kBlendMin ? kBlendMin : (v > kBlendMax ? kBlendMax : v);
            const int32_t o = static_cast<int32_t>(valueShare[c - kBlendMin] + inputShare[ic]);
            return o <= 0 ? 0 : (o >= 255 ? 255 : o);
        }
        const uint32_t k = static_cast<uint32_t>(v) - static_cast<uint32_t>(kBlendMin);
        if (k < static_cast<uint32_t>(kBlendSpan)) return vl::Clamp255(vl::ToInt(valueShare[k] + inputShare[ic]));
        return Beyond(ic, v);
    }
};

// Fills the tail for "Blending" unless it holds it already.
void PrepareTail(Tail& tail, float blending);

VL_INLINE int32_t Overlay(int ic, int32_t v) {
    const int32_t dark = vl::WrapMul(2 * ic, v) / 255;
    const int32_t light = 255 - vl::WrapMul(2 * (255 - ic), vl::WrapSub(255, v)) / 255;
    return Select(ic < 128, dark, light);
}

// Overlay (when on), blend and clamp of the mode's value v for the input channel ic.
template <bool Overlaid>
VL_INLINE int Mix(const Tail& t, int ic, int32_t v) {
    return t.Blend(ic, Overlaid ? Overlay(ic, v) : v);
}

int MixAny(const Tail& t, bool overlay, int ic, int32_t v);

// The tail of v = ic, per input channel.
void FillSelf(const Tail& t, bool overlay, uint8_t self[256]);

// The tail of a mode whose value is a function of a byte s (a sample or a held value),
// for every input channel and s: one lookup per channel in the loop. Kept while the
// tail, the overlay and the 256 values stay.
struct FoldTable {
    uint8_t byte[256 * 256];  // [ic * 256 + s]
    int32_t value[256];       // the values of s it holds the tails of
    uint32_t blendingBits;
    bool overlay;
    bool valid = false;
};

// The fold of the values value[s], filled unless the table holds it already.
const uint8_t* PrepareFold(FoldTable& fold, const Tail& t, bool overlay, const int32_t value[256]);

// The tail of every whole value v in lo .. lo + span - 1 for every input channel, for
// modes whose values stay in a narrow window the frame's values fix; kept while
// "Blending", the overlay and the window stay.
constexpr int32_t kWindowSpan = 1280;
struct WindowTable {
    uint8_t byte[256][kWindowSpan];  // [ic][v - lo], 320 KB
    uint32_t blendingBits;
    bool overlay;
    int32_t lo, span;
    bool valid = false;
};

void PrepareWindow(WindowTable& window, const Tail& t, bool overlay, int32_t lo, int32_t span);

}  // namespace grattle
