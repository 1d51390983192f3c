// "Max Shift" and "Cross Shift": four samples at whole offsets trunc(+-I) along the
// rows and columns, their largest value less I or their average with the pixel.
#include <algorithm>
#include <emmintrin.h>

#include "fast.h"

namespace smokel {
namespace {

// "Max Shift": the largest value M -> trunc(M - I), clamped.
using MaxShiftTable = uint8_t[256];

// Rows too long for the column tables: the offsets taken pixel by pixel.
template <int M>
void RenderAxisShiftDirect(const vl::Frame& frame, const Pass& s, const MaxShiftTable& maxShift) {
    const double I = s.intensity;
    vl::ForEachPixel(frame, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        const int32_t xp = ToInt(x + I), xm = ToInt(x - I);
        const int32_t yp = ToInt(y + I), ym = ToInt(y - I);
        if constexpr (M == kMaxShift) {
            const int32_t idx[4] = {s.in.Index(xp, y), s.in.Index(x, yp), s.in.Index(x, ym), s.in.Index(xm, y)};
            int32_t m[3] = {p.r, p.g, p.b};
            for (int t = 0; t < 4; ++t) {
                const Rgb v = s.in.Load(idx[t]);
                for (int c = 0; c < 3; ++c) m[c] = std::max(m[c], v.v[c]);
            }
            Store(out, p, maxShift[m[0]], maxShift[m[1]], maxShift[m[2]]);
        } else {
            const int32_t idx[4] = {s.in.Index(xp, yp), s.in.Index(xm, ym), s.in.Index(xp, ym), s.in.Index(xm, yp)};
            int32_t sum[3] = {p.r, p.g, p.b};
            for (int t = 0; t < 4; ++t) {
                const Rgb v = s.in.Load(idx[t]);
                for (int c = 0; c < 3; ++c) sum[c] += v.v[c];
            }
            Store(out, p, sum[0] / 5, sum[1] / 5, sum[2] / 5);
        }
    });
}

// The column offsets from the instance's table, the row offsets once per row; every
// index clamped without a branch.
template <int M, bool kWhole>
void RenderAxisShiftRows(const vl::Frame& f, const Pass& s, const AxisColumns& columns,
                         const MaxShiftTable& maxShift) {
    const double I = s.intensity;
    // Copies: the output bytes stored might otherwise alias what the loop keeps.
    const Sampler in = s.in;
    const int32_t* const plus = columns.plus;
    const int32_t* const minus = columns.minus;
    for (int32_t y = 0; y < f.height; ++y) {
        const int32_t yw = WrapMul(y, in.w);
        const int32_t ypw = WrapMul(ToInt(y + I), in.w), ymw = WrapMul(ToInt(y - I), in.w);
        ForRow(f, y, [&](int32_t x, vl::Pixel p, uint8_t* out) {
            const int32_t xp = plus[x], xm = minus[x];
            if constexpr (M == kMaxShift) {
                const int32_t idx[4] = {in.Clamp(WrapAdd(xp, yw)), in.Clamp(WrapAdd(x, ypw)),
                                        in.Clamp(WrapAdd(x, ymw)), in.Clamp(WrapAdd(xm, yw))};
                if constexpr (kWhole) {
                    // The largest of the five pixels byte by byte, all channels at once.
                    const uint32_t self = static_cast<uint32_t>(p.r) << 8 | static_cast<uint32_t>(p.g) << 16 |
                                          static_cast<uint32_t>(p.b) << 24;
                    __m128i m = _mm_cvtsi32_si128(static_cast<int>(self));
                    for (int t = 0; t < 4; ++t) {
                        int v;
                        std::memcpy(&v, in.in + static_cast<int64_t>(idx[t]) * 4, 4);
                        m = _mm_max_epu8(m, _mm_cvtsi32_si128(v));
                    }
                    const uint32_t top = static_cast<uint32_t>(_mm_cvtsi128_si32(m));
                    Store(out, p, maxShift[(top >> 8) & 0xFF], maxShift[(top >> 16) & 0xFF], maxShift[top >> 24]);
                    return;
                }
                int32_t m[3] = {p.r, p.g, p.b};
                for (int t = 0; t < 4; ++t) {
                    const Rgb v = LoadAt<kWhole>(in, idx[t]);
                    for (int c = 0; c < 3; ++c) m[c] = std::max(m[c], v.v[c]);
                }
                Store(out, p, maxShift[m[0]], maxShift[m[1]], maxShift[m[2]]);
            } else {
                const int32_t idx[4] = {in.Clamp(WrapAdd(xp, ypw)), in.Clamp(WrapAdd(xm, ymw)),
                                        in.Clamp(WrapAdd(xp, ymw)), in.Clamp(WrapAdd(xm, ypw))};
                int32_t sum[3] = {p.r, p.g, p.b};
                for (int t = 0; t < 4; ++t) {
                    const Rgb v = LoadAt<kWhole>(in, idx[t]);
                    for (int c = 0; c < 3; ++c) sum[c] += v.v[c];
                }
                Store(out, p, sum[0] / 5, sum[1] / 5, sum[2] / 5);
            }
        });
    }
}

// trunc(x + I) and trunc(x - I) of every column, kept while I and the columns stay.
const AxisColumns& ColumnsFor(AxisColumns& columns, float I, int32_t cols) {
    if (columns.cols != cols || std::memcmp(&columns.intensity, &I, sizeof I) != 0) {
        for (int32_t x = 0; x < cols; ++x) {
            columns.plus[x] = ToInt(x + static_cast<double>(I));
            columns.minus[x] = ToInt(x - static_cast<double>(I));
        }
        columns.intensity = I;
        columns.cols = cols;
    }
    return columns;
}

template <int M>
void RenderMode(EffectInstance& inst, const vl::Frame& f, const Pass& s, const MaxShiftTable& maxShift) {
    if (f.cols > kMaxColumns) return RenderAxisShiftDirect<M>(f, s, maxShift);
    const AxisColumns& columns = ColumnsFor(inst.axis, s.intensity, f.cols);
    return s.in.Whole() ? RenderAxisShiftRows<M, true>(f, s, columns, maxShift)
                        : RenderAxisShiftRows<M, false>(f, s, columns, maxShift);
}

}  // namespace

void RenderAxisShift(EffectInstance& inst, const vl::Frame& f, const Pass& s) {
    MaxShiftTable maxShift;
    if (s.mode == kMaxShift) {
        for (int v = 0; v < 256; ++v)
            maxShift[v] = static_cast<uint8_t>(vl::Clamp255(ToInt(static_cast<float>(v - static_cast<double>(s.intensity)))));
        return RenderMode<kMaxShift>(inst, f, s, maxShift);
    }
    return RenderMode<kCrossShift>(inst, f, s, maxShift);
}

}  // namespace smokel
