// "Edge Tool", tabled path: the tables a kernel reads, kept in the instance with the
// parameter values they were filled for and refilled only when one of those changes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "row_stages.h"

namespace rimkit {
namespace {

// Whether key holds values (the table filled for them); if not, it takes them.
template <size_t N>
bool KeepKey(int32_t (&key)[N], bool& filled, const int32_t (&values)[N]) {
    if (filled && std::memcmp(key, values, sizeof key) == 0) return true;
    std::memcpy(key, values, sizeof key);
    filled = true;
    return false;
}

void FillBand(const RenderSetup& s, FrameTables& t) {
    // Remainders by F3 lie strictly between -|F3| and |F3|; the caller bounds |F3|.
    const int32_t reach = s.F3 < 0 ? -s.F3 : s.F3;
    for (int32_t r = -reach; r <= reach; ++r) t.bandE[r + kMaxBand] = static_cast<float>(Band(s, r) / s.q);
}

void FillBubble(const RenderSetup& s, FrameTables& t) {
    for (int32_t r = -s.m7; r <= s.m7; ++r) t.bubbleE[r + kMaxBubble] = static_cast<float>(r / static_cast<double>(s.q));
}

void FillGrain(const RenderSetup& s, FrameTables& t) {
    // The draws' ranges as Generator::Range forms them: r x (hi - lo) / 65536 + lo.
    const float hi3 = static_cast<float>(s.F3), hi4 = static_cast<float>(s.F4), lo = 0;
    for (int r = 0; r < kDraws; ++r) {
        const float u = static_cast<float>(static_cast<double>(r) * (static_cast<double>(hi3) - lo) / 65536.0 + lo);
        const float w = static_cast<float>(static_cast<double>(r) * (static_cast<double>(hi4) - lo) / 65536.0 + lo);
        t.grainS1[r] = static_cast<float>(vl::Sin1024(static_cast<float>(static_cast<double>(u) * s.X)));
        t.grainS2[r] = static_cast<float>(vl::Cos1024(static_cast<float>(static_cast<double>(w) * s.Y)));
    }
}

void FillWood(const RenderSetup& s, FrameTables& t) {
    // The two remainders by the chroma values, then their sum's offset.
    int32_t byR[kWoodRows], byB[kWoodCols];
    for (int32_t cr = kChromaRMin; cr <= -kChromaRMin; ++cr) byR[cr - kChromaRMin] = SafeMod(WrapMul(s.kr, cr), s.X);
    for (int32_t cb = kChromaBMin; cb <= -kChromaBMin; ++cb) byB[cb - kChromaBMin] = SafeMod(WrapMul(s.kb, cb), s.Y);
    for (int32_t i = 0; i < kWoodRows; ++i)
        for (int32_t j = 0; j < kWoodCols; ++j)
            t.woodE[i * kWoodCols + j] = static_cast<float>(static_cast<double>(WrapMul(WrapAdd(byR[i], byB[j]), 64)) / s.q);
}

// Entries from..to of both "Curved Edge" tables.
void FillCurve(const RenderSetup& s, FrameTables& t, int32_t from, int32_t to) {
    for (int32_t n = from; n <= to; ++n) {
        t.curveA[n] = Bits(static_cast<float>(vl::Sin1024(static_cast<float>(WrapMul(n, s.X))) / 4));
        t.curveB[n] = Bits(static_cast<float>(vl::Sin1024(static_cast<float>(WrapMul(n, s.Y))) / 4));
    }
}

}  // namespace

void FillTables(int kernel, RenderSetup& s, FrameTables& t) {
    if (UsesBand(kernel)) {
        if (!KeepKey(t.bandKey, t.bandFilled, {s.F3, s.F4, s.I})) FillBand(s, t);
        s.bandE = t.bandE + kMaxBand;
    }
    if (kernel == kBubble) {
        if (!KeepKey(t.bubbleKey, t.bubbleFilled, {s.m7, s.I})) FillBubble(s, t);
        s.bubbleE = t.bubbleE + kMaxBubble;
    }
    if (kernel == kGrainy) {
        if (!KeepKey(t.grainKey, t.grainFilled, {s.F3, s.F4, s.X, s.Y})) FillGrain(s, t);
        s.grainS1 = t.grainS1;
        s.grainS2 = t.grainS2;
    }
    if (kernel == kWoodcut) {
        if (!KeepKey(t.woodKey, t.woodFilled, {s.kr, s.kb, s.X, s.Y, s.I})) FillWood(s, t);
        s.woodE = t.woodE;
    }
    if (kernel == kCurved && s.curveReach >= 0) {
        // Filled on from the entries of earlier frames with the same factors.
        bool sameFactors = t.curveFilled >= 0;
        if (!KeepKey(t.curveKey, sameFactors, {s.X, s.Y})) t.curveFilled = -1;
        if (s.curveReach > t.curveFilled) {
            FillCurve(s, t, t.curveFilled + 1, s.curveReach);
            t.curveFilled = s.curveReach;
        }
        s.curveReach = t.curveFilled;  // an earlier, taller frame's entries serve too
    }
}

}  // namespace rimkit
