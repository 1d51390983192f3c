// "Grattle": the modes without draws: "Overpainter" and "Mud" sample the input at a
// displaced pixel, "Slicer" holds a channel's value until it changes enough.
#include <cstdint>
#include <cstdlib>

#include "instance.h"
#include "loop.h"
#include "tail.h"

namespace grattle {
namespace {

using vl::ToInt;

// The shifted columns and row starts for the shift and the input's row length.
void PrepareShifts(ShiftTables& t, float shift, int32_t rowPixels) {
    const uint32_t bits = BitsOf(shift);
    if (t.valid && t.shiftBits == bits && t.rowPixels == rowPixels) return;
    for (int32_t x = 0; x < vl::kMaxFrameSide; ++x) t.column[x] = ToInt(x + static_cast<double>(shift));
    for (int32_t y = 0; y < vl::kMaxFrameSide; ++y)
        t.rowStart[y] = vl::WrapMul(ToInt(y + static_cast<double>(shift)), rowPixels);
    t.shiftBits = bits;
    t.rowPixels = rowPixels;
    t.valid = true;
}

// "Overpainter": the comparison "sample >= value + margin" on whole numbers becomes the
// smallest sample that passes, per value 0..255 (256: none passes); the painted and the
// kept value's tails are tables per channel.
template <bool Colored>
void RenderOverpaint(const vl::Frame& f, const Setup& s, const Tail& tail, const ShiftTables& shifts) {
    const Source src = MakeSource(f);
    // The test only gets harder as the value rises, so each least sample starts the
    // search for the next.
    int16_t least[256];
    int v = 0;
    for (int i = 0; i < 256; ++i) {
        while (v < 256 && !(static_cast<double>(v) >= static_cast<double>(i) + s.overpaintMargin)) ++v;
        least[i] = static_cast<int16_t>(v);
    }
    uint8_t painted[3][256], self[256];
    for (int c = 0; c < 3; ++c) {
        const int32_t paint = ToInt(static_cast<double>(Colored ? s.colour[c] : 128) + s.brightness);
        for (int ic = 0; ic < 256; ++ic) painted[c][ic] = static_cast<uint8_t>(MixAny(tail, s.overlay, ic, paint));
    }
    FillSelf(tail, s.overlay, self);
    const double shift = s.overpaintShift;
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) VL_BODY {
        const int32_t sx = x < vl::kMaxFrameSide ? shifts.column[x] : ToInt(x + shift);
        const int32_t sy = y < vl::kMaxFrameSide ? shifts.rowStart[y] : vl::WrapMul(ToInt(y + shift), src.w);
        const int32_t i = vl::WrapAdd(sx, sy);
        const int in[3] = {p.r, p.g, p.b};
        int o[3];
        if (Colored) {
            int32_t sample[3];
            FetchRgb(src, i, sample);
            for (int c = 0; c < 3; ++c) o[c] = Select(sample[c] >= least[in[c]], painted[c][in[c]], self[in[c]]);
        } else {
            const bool paints = Fetch(src, i, 1) >= least[Luminance(p)];
            for (int c = 0; c < 3; ++c) o[c] = Select(paints, painted[0][in[c]], self[in[c]]);
        }
        Store(out, p, o[0], o[1], o[2]);
    });
}

// The loop's pixels (every column of the stride in every row) in strips of kMudStrip
// columns, each strip top to bottom. "Mud" samples lie up to 255 columns right of the
// pixel and 255 rows below it (the tints' diagonal moves them by up to 255 more): in a
// strip the rows it reads stay in the cache from one output row to the next however
// wide the frame is, and the row about to come into reach is fetched ahead, since the
// samples' scattered first reads of it would wait for memory one by one.
constexpr int32_t kMudStrip = 128;
constexpr int32_t kMudReach = 255;
constexpr int32_t kCacheLine = 64;

template <typename PixelFn>
VL_INLINE void ForEachPixelInStrips(const vl::Frame& f, PixelFn&& fn) {
    for (int32_t x0 = 0; x0 < f.cols; x0 += kMudStrip) {
        const int32_t x1 = f.cols - x0 < kMudStrip ? f.cols : x0 + kMudStrip;
        for (int32_t y = 0; y < f.height; ++y) {
            const int64_t ahead = static_cast<int64_t>(y) + kMudReach + 1;
            if (ahead < f.height) {
                const int64_t first = ahead * f.inRowbytes + 4 * static_cast<int64_t>(x0);
                const int64_t end = first + 4 * static_cast<int64_t>(x1 - x0 + kMudReach);
                for (int64_t at = first; at < end && at < f.inBytes; at += kCacheLine)
                    if (at >= 0) __builtin_prefetch(f.in + at);
            }
            uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
            const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
            if (rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(x1) <= f.inBytes) {
                const uint8_t* inRow = f.in + rowStart;
                for (int32_t x = x0; x < x1; ++x) {
                    const uint8_t* p = inRow + 4 * x;
                    fn(x, y, vl::Pixel{p[0], p[1], p[2], p[3]}, outRow + 4 * x);
                }
            } else {
                for (int32_t x = x0; x < x1; ++x) fn(x, y, vl::ReadInput(f, x, y), outRow + 4 * x);
            }
        }
    }
}

// "Mud": the displacement is a remainder of the luminance (0..255), so both
// remainders are tables per frame; the sampled byte's tail is the fold.
template <bool Colored>
void RenderMudWith(const vl::Frame& f, const Setup& s, const Tail& tail, FoldTable& fold) {
    const Source src = MakeSource(f);
    double colRem[256], rowRem[256];
    int32_t value[256];
    for (int i = 0; i < 256; ++i) {
        colRem[i] = FloatRemainder(static_cast<float>(i), s.mudColumns);
        rowRem[i] = FloatRemainder(static_cast<float>(i), s.mudRows);
        value[i] = ToInt(static_cast<double>(s.invert ? 255 - i : i) + s.brightness);
    }
    const uint8_t* folded = PrepareFold(fold, tail, s.overlay, value);
    // The tint moves both axes: + d * (w + 1) on the linear index, modulo 2^32.
    int32_t tint[3];
    for (int c = 0; c < 3; ++c) tint[c] = vl::WrapMul(s.tintWhole[c], vl::WrapAdd(src.w, 1));
    ForEachPixelInStrips(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) VL_BODY {
        const int32_t lum = Luminance(p);
        const int32_t base = Index(src, ToInt(x + colRem[lum]), ToInt(y + rowRem[lum]));
        int32_t v[3];
        if (Colored) {
            for (int c = 0; c < 3; ++c) v[c] = Fetch(src, vl::WrapAdd(base, tint[c]), c + 1);
        } else {
            FetchRgb(src, base, v);
        }
        Store(out, p, folded[p.r * 256 + v[0]], folded[p.g * 256 + v[1]], folded[p.b * 256 + v[2]]);
    });
}

}  // namespace

float FloatRemainder(float a, float b) {
    const double q = static_cast<double>(a) / b;
    // Only the first use of q is rounded to a float; trunc takes it unrounded.
    const float f = static_cast<float>(static_cast<double>(static_cast<float>(q)) - vl::ToInt(q));
    return static_cast<float>(static_cast<double>(f) * b);
}

void RenderOverpainter(const vl::Frame& f, const Setup& s, const Tail& tail, ShiftTables& shifts) {
    PrepareShifts(shifts, s.overpaintShift, f.inRowPixels);
    if (s.colored) return RenderOverpaint<true>(f, s, tail, shifts);
    return RenderOverpaint<false>(f, s, tail, shifts);
}

void RenderMud(const vl::Frame& f, const Setup& s, const Tail& tail, FoldTable& fold) {
    if (s.colored) return RenderMudWith<true>(f, s, tail, fold);
    return RenderMudWith<false>(f, s, tail, fold);
}

// Held values run on in loop order through the whole frame, padding included. The
// threshold on whole distances is the least distance that passes (256: none).
void RenderSlicer(const vl::Frame& f, const Setup& s, const Tail& tail, FoldTable& fold) {
    int32_t value[256];
    int32_t least = 256;
    for (int i = 255; i >= 0; --i) {
        value[i] = ToInt(static_cast<double>(i) + s.brightness);
        if (static_cast<double>(i) >= static_cast<double>(s.sliceThreshold)) least = i;
    }
    // The test is monotone in the distance, so the least passing one decides for all.
    const uint8_t* folded = PrepareFold(fold, tail, s.overlay, value);
    int32_t held[3] = {0, 0, 0};
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) VL_BODY {
        const int in[3] = {p.r, p.g, p.b};
        for (int c = 0; c < 3; ++c) held[c] = Select(std::abs(in[c] - held[c]) >= least, in[c], held[c]);
        Store(out, p, folded[p.r * 256 + held[0]], folded[p.g * 256 + held[1]], folded[p.b * 256 + held[2]]);
    });
}

}  // namespace grattle
