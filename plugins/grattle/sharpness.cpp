// "Grattle": "Sharpness Noise", a five-point kernel on the clamped linear samples
// weighted against the input. Inside the buffer and away from the clamp the neighbours
// are plain offsets of one index.
#include <cmath>
#include <cstdint>

#include "instance.h"
#include "loop.h"
#include "tail.h"

namespace grattle {
namespace {

// Frames smaller than this evaluate the chain directly: filling the per-value tables
// costs a few milliseconds per channel.
constexpr uint64_t kSharpTableMinPixels = 1u << 16;

// The kernel and input terms for "Amount", "Brightness" and the tints, unless kept.
void PrepareTerms(SharpTerms& t, const Setup& s) {
    const uint32_t amountBits = BitsOf(s.amount), brightnessBits = BitsOf(s.brightness);
    if (t.valid && t.amountBits == amountBits && t.brightnessBits == brightnessBits && t.tint[0] == s.tintWhole[0] &&
        t.tint[1] == s.tintWhole[1] && t.tint[2] == s.tintWhole[2])
        return;
    double bound = 0;
    for (int c = 0; c < 3; ++c) {
        const double kc = static_cast<float>(static_cast<double>(s.sharpGain) + s.tint[c]);
        for (int32_t j = 0; j < kKernelSpan; ++j)
            t.kernel[c][j] = (static_cast<double>(j + kKernelMin) + s.brightness) * kc;
        for (int ic = 0; ic < 256; ++ic) t.input[c][ic] = (1 - kc) * ic;
        const double reach =
            (kKernelMax + std::fabs(static_cast<double>(s.brightness))) * std::fabs(kc) + 255 * std::fabs(1 - kc);
        bound = reach > bound || reach != reach ? reach : bound;
    }
    // Every value stays well inside 32 bits (NaN fails the test).
    constexpr double kNarrowBound = 2e9;
    t.narrow = bound < kNarrowBound;
    t.amountBits = amountBits;
    t.brightnessBits = brightnessBits;
    for (int c = 0; c < 3; ++c) t.tint[c] = s.tintWhole[c];
    t.valid = true;
}

// The kernel at pixel (x, y), linear index i, per channel: five times the centre less
// its four neighbours, every sample by the clamped rule.
VL_INLINE void ClampedKernel(const Source& src, int32_t i, int32_t x, int32_t y, int32_t S[3]) {
    int32_t centre[3], below[3], right[3], left[3], above[3];
    FetchRgb(src, i, centre);
    FetchRgb(src, Index(src, x, vl::WrapAdd(y, 1)), below);
    FetchRgb(src, Index(src, vl::WrapAdd(x, 1), y), right);
    FetchRgb(src, Index(src, vl::WrapSub(x, 1), y), left);
    FetchRgb(src, Index(src, x, vl::WrapSub(y, 1)), above);
    for (int c = 0; c < 3; ++c) S[c] = 5 * centre[c] - below[c] - right[c] - left[c] - above[c];
}

// The chain of channel c from its kernel sum S and input value ic.
template <bool Overlaid, bool Narrow>
VL_INLINE int Sharpened(const SharpTerms& t, const Tail& tail, int c, int32_t S, int ic) {
    return Mix<Overlaid>(tail, ic, Trunc<Narrow>(t.kernel[c][S - kKernelMin] + t.input[c][ic]));
}

template <bool Overlaid, bool Narrow>
void RenderDirect(const vl::Frame& f, const Tail& tail, const SharpTerms& terms) {
    const Source src = MakeSource(f);
    const int64_t w = src.w;
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) VL_BODY {
        const int in[3] = {p.r, p.g, p.b};
        const int32_t i = Index(src, x, y);
        int32_t S[3];
        if (i - w > 0 && i + w < src.interior) {
            const uint8_t* q = src.in + static_cast<int64_t>(i) * 4;
            const int64_t up = -4 * w, down = 4 * w;
            for (int c = 1; c <= 3; ++c) S[c - 1] = 5 * q[c] - q[down + c] - q[4 + c] - q[c - 4] - q[up + c];
        } else {
            ClampedKernel(src, i, x, y, S);
        }
        int o[3];
        for (int c = 0; c < 3; ++c) o[c] = Sharpened<Overlaid, Narrow>(terms, tail, c, S[c], in[c]);
        Store(out, p, o[0], o[1], o[2]);
    });
}

template <bool Overlaid, bool Narrow>
void FillChannel(SharpTables& tables, int c, const Tail& tail, const SharpTerms& terms) {
    for (int ic = 0; ic < 256; ++ic) {
        uint8_t* row = tables.byte[c][ic];
        const double input = terms.input[c][ic];
        const double* kernel = terms.kernel[c] + (5 * ic - kKernelMin);  // S = 5 ic - N
        for (int n = 0; n < kNeighbourSpan; ++n)
            row[n] = static_cast<uint8_t>(Mix<Overlaid>(tail, ic, Trunc<Narrow>(kernel[-n] + input)));
    }
}

template <bool Colored, bool Overlaid, bool Narrow>
void RenderTabled(const vl::Frame& f, const Tail& tail, const SharpTerms& terms, const SharpTables& tables) {
    const Source src = MakeSource(f);
    const int64_t w = src.w;
    const uint8_t(*table[3])[kNeighbourSpan] = {tables.byte[0], tables.byte[Colored ? 1 : 0],
                                                tables.byte[Colored ? 2 : 0]};
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) VL_BODY {
        const int32_t i = Index(src, x, y);
        int o[3];
        if (i - w > 0 && i + w < src.interior) {
            const uint8_t* q = src.in + static_cast<int64_t>(i) * 4;
            const int64_t up = -4 * w, down = 4 * w;
            o[0] = table[0][p.r][q[down + 1] + q[5] + q[-3] + q[up + 1]];
            o[1] = table[1][p.g][q[down + 2] + q[6] + q[-2] + q[up + 2]];
            o[2] = table[2][p.b][q[down + 3] + q[7] + q[-1] + q[up + 3]];
        } else {
            const int in[3] = {p.r, p.g, p.b};
            int32_t S[3];
            ClampedKernel(src, i, x, y, S);
            for (int c = 0; c < 3; ++c) o[c] = Sharpened<Overlaid, Narrow>(terms, tail, c, S[c], in[c]);
        }
        Store(out, p, o[0], o[1], o[2]);
    });
}

// The tables are filled on the second frame in a row with the same values and kept
// while they stay; other frames, and small ones, evaluate the chain directly.
template <bool Overlaid, bool Narrow>
void RenderWith(const vl::Frame& f, const Setup& s, const Tail& tail, const SharpTerms& terms, SharpTables& tables) {
    // The centre sample is the input pixel only where input rows are whole pixels.
    const bool aligned = f.inRowbytes == 4 * f.inRowPixels;
    const SharpKey key{BitsOf(s.amount),
                       BitsOf(s.brightness),
                       BitsOf(s.blending),
                       {s.tintWhole[0], s.tintWhole[1], s.tintWhole[2]},
                       s.overlay,
                       s.colored};
    const bool kept = tables.keyValid && tables.key == key;
    const bool repeated = tables.lastKeyValid && tables.lastKey == key;
    tables.lastKey = key;
    tables.lastKeyValid = true;
    if (!aligned || (!kept && (!repeated || VisitedPixels(f) < kSharpTableMinPixels)))
        return RenderDirect<Overlaid, Narrow>(f, tail, terms);
    if (!kept) {
        tables.keyValid = false;
        for (int c = 0; c < (s.colored ? 3 : 1); ++c) FillChannel<Overlaid, Narrow>(tables, c, tail, terms);
        tables.key = key;
        tables.keyValid = true;
    }
    if (s.colored) return RenderTabled<true, Overlaid, Narrow>(f, tail, terms, tables);
    return RenderTabled<false, Overlaid, Narrow>(f, tail, terms, tables);
}

}  // namespace

void RenderSharpnessNoise(const vl::Frame& f, const Setup& s, const Tail& tail, SharpTerms& terms,
                          SharpTables& tables) {
    PrepareTerms(terms, s);
    if (s.overlay) {
        if (terms.narrow) return RenderWith<true, true>(f, s, tail, terms, tables);
        return RenderWith<true, false>(f, s, tail, terms, tables);
    }
    if (terms.narrow) return RenderWith<false, true>(f, s, tail, terms, tables);
    return RenderWith<false, false>(f, s, tail, terms, tables);
}

}  // namespace grattle
