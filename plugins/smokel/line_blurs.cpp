// "Horizontal Blur", "Vertical Blur" and "Square Blur": the pixel plus the samples at
// k steps either way along the row, the column or both (0 <= k < I), over 2 I or 4 I.
#include "fast.h"

namespace smokel {
namespace {

inline void AddTo(int32_t s[3], const Rgb& v) {
    for (int c = 0; c < 3; ++c) s[c] += v.v[c];
}
inline void SlideBy(int32_t s[3], const Rgb& in, const Rgb& out) {
    for (int c = 0; c < 3; ++c) s[c] += in.v[c] - out.v[c];
}

// The line blurs as windows over the linear index: for each pixel i0 = x + y * inW,
// "forward" is the sum of the samples at i0 + k * step and "back" at i0 - k * step for
// 0 <= k < steps (step 1 along the row, inW down the column). Both slide by one
// entry per pixel, so a pixel costs the same whatever the Intensity. The window lives
// in six sums (forward, then back), a column's in the instance's scratch.
struct Window {
    int32_t* forward;
    int32_t* back;

    explicit Window(int32_t (&sums)[6]) : forward(sums), back(sums + 3) {}

    void Start(const Sampler& in, int32_t i0, int32_t step, int32_t steps) {
        for (int c = 0; c < 3; ++c) forward[c] = back[c] = 0;
        int32_t k = 0;
        for (int32_t n = 0; n < steps; ++n, k = WrapAdd(k, step)) {
            AddTo(forward, in.AtLinear(WrapAdd(i0, k)));
            AddTo(back, in.AtLinear(WrapSub(i0, k)));
        }
    }
    // From the pixel at i0 to the one at i0 + step; reach = steps * step.
    void Advance(const Sampler& in, int32_t i0, int32_t step, int32_t reach) {
        const int32_t next = WrapAdd(i0, step);
        SlideBy(forward, in.AtLinear(WrapAdd(i0, reach)), in.AtLinear(i0));
        SlideBy(back, in.AtLinear(next), in.AtLinear(WrapSub(next, reach)));
    }
    void AddInto(int32_t s[3]) const {
        for (int c = 0; c < 3; ++c) s[c] += forward[c] + back[c];
    }
};

template <int M>
void RenderLineBlurWindows(const vl::Frame& frame, const Pass& s, LineBlurScratch& scratch, const uint8_t* quotient) {
    constexpr bool kRows = M == kHorizontalBlur || M == kSquareBlur;
    constexpr bool kColumns = M == kVerticalBlur || M == kSquareBlur;
    const Sampler& in = s.in;
    const int32_t steps = s.steps;
    const int32_t rowReach = steps, columnReach = WrapMul(steps, in.w);
    int32_t rowSums[6] = {};
    Window row(rowSums);
    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        const int32_t i0 = WrapAdd(x, WrapMul(y, in.w));
        int32_t sum[3] = {p.r, p.g, p.b};
        if constexpr (kColumns) {
            Window column(scratch.windows[x]);
            if (y == 0) column.Start(in, i0, in.w, steps);
            column.AddInto(sum);
            column.Advance(in, i0, in.w, columnReach);
        }
        if constexpr (kRows) {
            if (x == 0) row.Start(in, i0, 1, steps);
            row.AddInto(sum);
            row.Advance(in, i0, 1, rowReach);
        }
        Store(out, p, quotient[sum[0]], quotient[sum[1]], quotient[sum[2]]);
    });
}

// Rows too long for the column table: the sums taken tap by tap.
template <int M>
void RenderLineBlurDirect(const vl::Frame& frame, const Pass& s, const uint8_t* quotient) {
    constexpr bool kRows = M == kHorizontalBlur || M == kSquareBlur;
    constexpr bool kColumns = M == kVerticalBlur || M == kSquareBlur;
    const Sampler& in = s.in;
    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        int32_t sum[3] = {p.r, p.g, p.b};
        for (int32_t k = 0; k < s.steps; ++k) {
            if constexpr (kColumns) {
                AddTo(sum, in.At(x, WrapAdd(y, k)));
                AddTo(sum, in.At(x, WrapSub(y, k)));
            }
            if constexpr (kRows) {
                AddTo(sum, in.At(WrapAdd(x, k), y));
                AddTo(sum, in.At(WrapSub(x, k), y));
            }
        }
        Store(out, p, quotient[sum[0]], quotient[sum[1]], quotient[sum[2]]);
    });
}

// Whole() frames: running packed sums over the linear index. With steps s >= 1 a
// direction adds sample(i0) twice (k = 0 both ways) and the samples at i0 +- k * step
// for 0 < k < s: W(i0) = the samples at i0 + k * step, -s < k < s, plus sample(i0)
// once more. W slides by one entry in and one out per pixel.
template <int M>
void RenderLineBlurPacked(const vl::Frame& f, const Pass& s, LineBlurScratch& scratch, const uint8_t* quotient) {
    constexpr bool kRows = M == kHorizontalBlur || M == kSquareBlur;
    constexpr bool kColumns = M == kVerticalBlur || M == kSquareBlur;
    const Sampler in = s.in;  // a copy: the output bytes stored might otherwise alias it
    const int32_t steps = s.steps, w = in.w;
    const uint64_t centre = steps > 0 ? ~uint64_t{0} : 0;  // sample(i0) counted again
    // With no steps nothing slides: one entry in and the same one out.
    const int32_t ahead = steps, behind = steps > 0 ? steps - 1 : 0;
    auto Window = [&](int32_t i0, int32_t step) {
        uint64_t sum = 0;
        int32_t k = 0;
        for (int32_t n = 0; n < steps; ++n, k = WrapAdd(k, step)) {
            sum += in.Packed(in.Clamp(WrapAdd(i0, k)));
            if (n > 0) sum += in.Packed(in.Clamp(WrapSub(i0, k)));
        }
        return sum;
    };
    uint64_t* const columnSums = scratch.packed;
    if constexpr (kColumns)
        for (int32_t x = 0; x < f.cols; ++x) columnSums[x] = Window(x, w);
    const int32_t columnAhead = WrapMul(ahead, w), columnBehind = WrapMul(behind, w);
    for (int32_t y = 0; y < f.height; ++y) {
        const int32_t yw = WrapMul(y, w);
        uint64_t row = 0;
        if constexpr (kRows) row = Window(yw, 1);
        ForRow(f, y, [&](int32_t x, vl::Pixel p, uint8_t* out) {
            const int32_t i0 = WrapAdd(x, yw);
            const uint64_t self = in.Packed(in.Clamp(i0)) & centre;
            uint64_t sum = 0;
            if constexpr (kColumns) {
                uint64_t& column = columnSums[x];
                sum += column + self;
                column = column + in.Packed(in.Clamp(WrapAdd(i0, columnAhead))) -
                         in.Packed(in.Clamp(WrapSub(i0, columnBehind)));
            }
            if constexpr (kRows) {
                sum += row + self;
                row = row + in.Packed(in.Clamp(WrapAdd(i0, ahead))) - in.Packed(in.Clamp(WrapSub(i0, behind)));
            }
            Store(out, p, quotient[p.r + LaneR(sum)], quotient[p.g + LaneG(sum)], quotient[p.b + LaneB(sum)]);
        });
    }
}

template <int M>
void RenderMode(EffectInstance& inst, const vl::Frame& f, const Pass& s, const uint8_t* quotient) {
    LineBlurScratch& scratch = inst.scratch.lineBlur;
    const bool direct = f.cols > kMaxColumns;
    if (s.in.Whole() && !direct) return RenderLineBlurPacked<M>(f, s, scratch, quotient);
    // Rows alone need no column table.
    if (direct && M != kHorizontalBlur) return RenderLineBlurDirect<M>(f, s, quotient);
    return RenderLineBlurWindows<M>(f, s, scratch, quotient);
}

}  // namespace

void RenderLineBlur(EffectInstance& inst, const vl::Frame& f, const Pass& s) {
    const uint8_t* quotient = QuotientsFor(inst.quotients, s.lineDivisor, s.steps);
    switch (s.mode) {
        case kHorizontalBlur: return RenderMode<kHorizontalBlur>(inst, f, s, quotient);
        case kVerticalBlur: return RenderMode<kVerticalBlur>(inst, f, s, quotient);
        default: return RenderMode<kSquareBlur>(inst, f, s, quotient);
    }
}

}  // namespace smokel
