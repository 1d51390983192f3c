// "Grattle": filling the tail's tables, each only when a value it depends on changed.
#include "tail.h"

#include <cstring>

namespace grattle {

// Precomputes the blend of a mode's value with the input, so that a byte lookup can replace the
// arithmetic. PrepareTail has to run first: the other fills evaluate Mix through its tables, and
// the fold and window copy its blendingBits into their own keys. Key and valid flag are written
// after the data.
void PrepareTail(Tail& t, float blending) {
    // Compared as bits, a NaN setting matches itself; with == it would refill on every call.
    const uint32_t bits = BitsOf(blending);
    if (t.valid && t.blendingBits == bits) return;
    t.blending = blending;
    t.keep = 1 - static_cast<double>(blending) / 255;
    t.monotone = blending >= 0 && blending <= 255;
    for (int32_t k = 0; k < kBlendSpan; ++k) t.valueShare[k] = static_cast<double>(k + kBlendMin) * blending / 255;
    for (int ic = 0; ic < 256; ++ic) t.inputShare[ic] = ic * t.keep;
    bool clamps = t.monotone;
    for (int ic = 0; ic < 256; ++ic) {
        t.windowHigh[ic] = t.Direct(ic, kBlendMax) == 255;
        t.windowLow[ic] = t.Direct(ic, kBlendMin) == 0;
        // At Blending 50 the top value 767 gives 150 for ic = 0, not 255, so clamps turns false
        // and Blend must test the range.
        clamps = clamps && t.windowHigh[ic] && t.windowLow[ic];
    }
    t.clamps = clamps;
    t.blendingBits = bits;
    t.valid = true;
}

int MixAny(const Tail& t, bool overlay, int ic, int32_t v) {
    return overlay ? Mix<true>(t, ic, v) : Mix<false>(t, ic, v);
}

void FillSelf(const Tail& t, bool overlay, uint8_t self[256]) {
    for (int ic = 0; ic < 256; ++ic) self[ic] = static_cast<uint8_t>(MixAny(t, overlay, ic, ic));
}

const uint8_t* PrepareFold(FoldTable& fold, const Tail& t, bool overlay, const int32_t value[256]) {
    if (fold.valid && fold.blendingBits == t.blendingBits && fold.overlay == overlay &&
        std::memcmp(fold.value, value, sizeof fold.value) == 0)
        return fold.byte;
    // Input 2 with s = 5 lands at entry 517.
    for (int ic = 0; ic < 256; ++ic)
        for (int s = 0; s < 256; ++s) fold.byte[ic * 256 + s] = static_cast<uint8_t>(MixAny(t, overlay, ic, value[s]));
    std::memcpy(fold.value, value, sizeof fold.value);
    fold.blendingBits = t.blendingBits;
    fold.overlay = overlay;
    fold.valid = true;
    return fold.byte;
}

void PrepareWindow(WindowTable& window, const Tail& t, bool overlay, int32_t lo, int32_t span) {
    if (window.valid && window.blendingBits == t.blendingBits && window.overlay == overlay && window.lo == lo &&
        window.span == span)
        return;
    // The span must not exceed kWindowSpan, the row width; nothing here checks it.
    for (int ic = 0; ic < 256; ++ic)
        for (int32_t k = 0; k < span; ++k) window.byte[ic][k] = static_cast<uint8_t>(MixAny(t, overlay, ic, lo + k));
    window.blendingBits = t.blendingBits;
    window.overlay = overlay;
    window.lo = lo;
    window.span = span;
    window.valid = true;
}

}  // namespace grattle
