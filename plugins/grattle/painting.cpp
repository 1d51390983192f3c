// "Grattle": "Noisy Painting", each channel sampled along the diagonal by a drawn
// displacement (the sine of one draw less the cosine of another, plus the tint, over
// the divisor, plus "Brightness").
#include <cmath>
#include <cstdint>

#include "instance.h"
#include "loop.h"
#include "tail.h"

namespace grattle {
namespace {

using vl::ToInt;

// The sine and cosine terms lie within +-512, the tint within +-255.
constexpr double kWaveBound = 512;
constexpr double kDisplacementBound = 2 * kWaveBound + 255;

int16_t StepsOf(double v) {
    if (!(std::fabs(v) <= kWaveBound)) return 0;
    return static_cast<int16_t>(std::floor(v * kPaintStepsPerUnit + 0.5));  // to the nearest step
}

void PreparePaintTables(PaintTables& t, float density) {
    const uint32_t bits = BitsOf(density);
    if (t.valid && t.densityBits == bits) return;
    bool finite = true;
    for (int r = 0; r < kDraws; ++r) {
        const float u = static_cast<float>(DrawValue(r, 0, 255));
        const float w = static_cast<float>(DrawValue(r, 0, 1));
        t.sine[r] = static_cast<float>(vl::Sin1024(static_cast<float>(static_cast<double>(u) * density)));
        t.cosine[r] = vl::Cos1024(static_cast<float>(static_cast<double>(w) * density));
        finite = finite && std::fabs(t.sine[r]) <= kWaveBound && std::fabs(t.cosine[r]) <= kWaveBound;
        t.sineSteps[r] = StepsOf(t.sine[r]);
        t.cosineSteps[r] = StepsOf(t.cosine[r]);
    }
    t.finite = finite;
    t.densityBits = bits;
    t.valid = true;
}

void PrepareShiftTable(PaintShiftTable& t, double unit, double margin, double brightness) {
    if (t.valid && t.unit == unit && t.brightness == brightness) return;
    for (int32_t step = -kStepBound; step <= kStepBound; ++step) {
        const double v = step * unit + brightness;
        const int32_t n = static_cast<int32_t>(v - margin);
        t.shift[step + kStepBound] =
            static_cast<int8_t>(n == static_cast<int32_t>(v + margin) && n > kUnsure && n <= kShiftMost ? n : kUnsure);
    }
    t.unit = unit;
    t.brightness = brightness;
    t.valid = true;
}

// The rows go in chunks: first every pixel's draws and table values, then the samples
// and stores, so that the table reads and the scattered samples of many pixels are in
// flight at once instead of one pixel's chain after the other.
constexpr int kPaintChunk = 256;

// What a sample beyond the buffer reads.
constexpr uint8_t kZeroPixel[4] = {0, 0, 0, 0};

template <bool Colored, bool Narrow>
void RenderPaintingRows(const vl::Frame& f, const Setup& s, const PaintTables& paint, PaintShiftTable& shifts,
                        const uint8_t* fold, vl::Generator& generator) {
    constexpr int kChannels = Colored ? 3 : 1;
    const Source src = MakeSource(f);
    // (x - n) + (y - n) * w = x + y * w - n * (w + 1), all modulo 2^32.
    const int32_t diagonal = vl::WrapAdd(src.w, 1);
    const double divisor = s.paintDivisor, brightness = s.brightness;
    double tint[3];
    for (int c = 0; c < 3; ++c) tint[c] = s.tint[c];
    // A sample reads its pixel in the buffer, or the pixel that straddles the buffer's
    // end (its bytes inside, zeros beyond), or zeros.
    uint8_t straddling[4];
    for (int c = 0; c < 4; ++c) {
        const int64_t offset = src.fullPixels * 4 + c;
        straddling[c] = offset < src.inBytes ? src.in[offset] : 0;
    }
    // The displacement's bound, with a whole value more on each side for the roundings.
    const int64_t reach = Narrow ? static_cast<int64_t>(kDisplacementBound / divisor + std::fabs(brightness)) + 2 : 0;
    // The displacement from the tables in 1/32 steps: (32 s' - 32 c' + 32 d) / (32 P2) + Br
    // (P2 the divisor, Br "Brightness") lies within two roundings of 1/64 (1/32, with a
    // little to spare) over P2 of the exact value, plus roundings far below 1e-5. Where
    // that margin leaves no doubt about the truncation it is the exact result.
    constexpr double kStepsError = 0.0313, kRoundingError = 1e-5;
    const double unit = 1.0 / (kPaintStepsPerUnit * static_cast<double>(divisor));
    const double margin = kStepsError / divisor + kRoundingError;
    int32_t tintSteps[3];
    for (int c = 0; c < 3; ++c) tintSteps[c] = kPaintStepsPerUnit * s.tintWhole[c];
    // Where every displacement is small, the decision above is a table per step count.
    const bool small = Narrow && reach <= kShiftMost;
    if (small) PrepareShiftTable(shifts, unit, margin, brightness);
    const int64_t w = src.w;
    auto exact = [&](const int r[], int c) VL_BODY {
        return (paint.sine[r[2 * c]] - paint.cosine[r[2 * c + 1]] + tint[c]) / divisor + brightness;
    };
    alignas(16) int32_t shift[kChannels][kPaintChunk];
    const uint8_t* where[kChannels][kPaintChunk];
    uint32_t state = generator.state;
    for (int32_t y = 0; y < f.height; ++y) {
        uint8_t* outRow = f.out + static_cast<int64_t>(y) * f.outRowbytes;
        const int64_t rowStart = static_cast<int64_t>(y) * f.inRowbytes;
        const bool rowInside = rowStart >= 0 && rowStart + 4 * static_cast<int64_t>(f.cols) <= f.inBytes;
        for (int32_t x0 = 0; x0 < f.cols; x0 += kPaintChunk) {
            const int32_t m = f.cols - x0 < kPaintChunk ? f.cols - x0 : kPaintChunk;
            if (Narrow && small) {
                for (int32_t j = 0; j < m; ++j) {
                    int r[2 * kChannels];
                    Draw<2 * kChannels>(state, r);
                    for (int c = 0; c < kChannels; ++c) {
                        const int32_t t = paint.sineSteps[r[2 * c]] - paint.cosineSteps[r[2 * c + 1]] + tintSteps[c];
                        int32_t n = shifts.shift[t + kStepBound];
                        if (n == kUnsure) n = static_cast<int32_t>(exact(r, c));
                        shift[c][j] = n;
                    }
                }
            } else if (Narrow) {
                for (int32_t j = 0; j < m; ++j) {
                    int r[2 * kChannels];
                    Draw<2 * kChannels>(state, r);
                    for (int c = 0; c < kChannels; ++c) {
                        const int32_t t = paint.sineSteps[r[2 * c]] - paint.cosineSteps[r[2 * c + 1]] + tintSteps[c];
                        const double v = t * unit + brightness;
                        int32_t n = static_cast<int32_t>(v - margin);
                        // Near a whole value: exactly.
                        if (n != static_cast<int32_t>(v + margin)) n = static_cast<int32_t>(exact(r, c));
                        shift[c][j] = n;
                    }
                }
            } else {
                for (int32_t j = 0; j < m; ++j) {
                    int r[2 * kChannels];
                    Draw<2 * kChannels>(state, r);
                    for (int c = 0; c < kChannels; ++c) shift[c][j] = ToInt(exact(r, c));
                }
            }
            const int32_t base = Index(src, x0, y);
            const int64_t first = x0 + y * w;
            const bool interior =
                Narrow && first - reach * (w + 1) > 0 && first + m - 1 + reach * (w + 1) < src.interior;
            uint8_t* out = outRow + 4 * static_cast<int64_t>(x0);
            const uint8_t* in = rowInside ? f.in + rowStart + 4 * static_cast<int64_t>(x0) : nullptr;
            if (interior && rowInside) {
                // Every sample lies inside the buffer and away from the clamp.
                const uint8_t* origin = src.in + first * 4;
                const int64_t step = 4 * (w + 1);
                for (int32_t j = 0; j < m; ++j, in += 4, out += 4) {
                    const vl::Pixel p{in[0], in[1], in[2], in[3]};
                    const uint8_t* at = origin + 4 * j;
                    const int v0 = at[1 - step * shift[0][j]];
                    const int v1 = at[2 - step * shift[Colored ? 1 : 0][j]];
                    const int v2 = at[3 - step * shift[Colored ? 2 : 0][j]];
                    Store(out, p, fold[p.r * 256 + v0], fold[p.g * 256 + v1], fold[p.b * 256 + v2]);
                }
                continue;
            }
            for (int c = 0; c < kChannels; ++c)
                for (int32_t j = 0; j < m; ++j) {
                    const int32_t at = vl::WrapSub(vl::WrapAdd(base, j), vl::WrapMul(shift[c][j], diagonal));
                    const int32_t i = ClampIndex(src, at);
                    where[c][j] = i >= 0 && i < src.fullPixels ? src.in + static_cast<int64_t>(i) * 4
                                  : i == src.fullPixels      ? straddling
                                                             : kZeroPixel;
                }
            for (int32_t j = 0; j < m; ++j, out += 4) {
                const vl::Pixel p = rowInside ? vl::Pixel{in[4 * j], in[4 * j + 1], in[4 * j + 2], in[4 * j + 3]}
                                              : vl::ReadInput(f, x0 + j, y);
                Store(out, p, fold[p.r * 256 + where[0][j][1]], fold[p.g * 256 + where[Colored ? 1 : 0][j][2]],
                      fold[p.b * 256 + where[Colored ? 2 : 0][j][3]]);
            }
        }
    }
    generator.state = state;
}

}  // namespace

void RenderNoisyPainting(const vl::Frame& f, const Setup& s, const Tail& tail, PaintTables& paint,
                         PaintShiftTable& shifts, FoldTable& fold, vl::Generator& generator) {
    PreparePaintTables(paint, s.density);
    int32_t identity[256];
    for (int i = 0; i < 256; ++i) identity[i] = i;
    const uint8_t* folded = PrepareFold(fold, tail, s.overlay, identity);
    // With finite tables, a divisor of 1 or more and a moderate "Brightness" the
    // displacement is small.
    constexpr float kModerate = 1e9f;
    const bool narrow = paint.finite && s.paintDivisor >= 1 && std::fabs(s.brightness) < kModerate;
    if (s.colored) {
        if (narrow) return RenderPaintingRows<true, true>(f, s, paint, shifts, folded, generator);
        return RenderPaintingRows<true, false>(f, s, paint, shifts, folded, generator);
    }
    if (narrow) return RenderPaintingRows<false, true>(f, s, paint, shifts, folded, generator);
    return RenderPaintingRows<false, false>(f, s, paint, shifts, folded, generator);
}

}  // namespace grattle
