// "Colorize"'s modes whose results are whole tables over (a byte the channels share,
// the channel's own value): filled once per change of the sliders, then one lookup per
// channel and pixel.
#include <cmath>
#include <cstdint>

#include "frame.h"
#include "rows.h"
#include "tinter.h"
#include "vlmath.h"
#include "working_state.h"

namespace tinter {
namespace {

using vl::ToInt;

// Clamping happens here, once per table entry, so the row loops only copy bytes. Only the first
// sharedCount rows of each channel are written; later rows keep whatever an earlier fill left, so
// a lookup must never use a shared value at or above sharedCount.
template <typename Formula>
void FillResults(ResultTable& table, int sharedCount, Formula&& formula) {
    for (int c = 0; c < 3; ++c)
        for (int shared = 0; shared < sharedCount; ++shared)
            for (int v = 0; v < 256; ++v) table.value[c][shared][v] = Clamped(formula(c, shared, v));
}

// The row loops below copy what they read into locals first: their byte stores may alias
// any captured field, which would otherwise be reloaded after every store.

// Every row through the table, by the byte sharedOf(r, g, b) the channels share.
template <typename SharedOf>
void RenderTabled(const vl::Frame& f, const ResultTable& table, RowBuffers& rows, SharedOf&& sharedOf) {
    RenderRows(f, rows, [&](int32_t, const uint8_t* in) {
        const int32_t cols = f.cols;
        const ResultTable& results = table;
        uint8_t* const out = rows.result;
        for (int32_t x = 0; x < cols; ++x) {
            const uint8_t* p = in + 4 * x;
            const int r = p[1], g = p[2], b = p[3];
            // The index is used unchecked, so sharedOf has to stay below the sharedCount of the
            // fill. The average (r + g + b) / 3 and the union r | b of three bytes both stay
            // within 0..255.
            const int shared = sharedOf(r, g, b);
            uint8_t* o = out + 4 * x;
            // Byte 0 of each pixel is left unwritten, because MixRow takes alpha from the input
            // row.
            o[1] = results.value[0][shared][r];
            o[2] = results.value[1][shared][g];
            o[3] = results.value[2][shared][b];
        }
    });
}

// This mode has its own row loop instead of RenderTabled because its grey is divided by the slider
// sum and can leave the table's range.
void RenderRgbSaturation(const vl::Frame& f, const Setup& s, const FormulaTables& t, Work& work, bool fill) {
    const double bri = s.bri;
    // The sum is truncated to a whole number before it divides. Three sliders at 0.5 add up to 1.5
    // and divide as 1.
    const int32_t sum = ToInt(static_cast<double>(s.ch[0].second) + s.ch[1].second + s.ch[2].second);
    // One lambda serves both the fill and the out-of-range branch, so the two cannot drift apart.
    // With first = 50, grey = 100, v = 200 and no brightness it gives (50 * 100 + 200 * 50) / 100
    // = 150.
    auto value = [&](int c, int32_t grey, int v) {
        return ToInt(((100.0 - s.ch[c].first) * grey + t.byChannel[c][v]) / 100.0 + bri);
    };
    if (fill) FillResults(work.results, 256, value);
    const ResultTable& table = work.results;
    RowBuffers& rows = work.rows;
    RenderRows(f, rows, [&](int32_t, const uint8_t* in) {
        const int32_t cols = f.cols, divisor = sum;
        const ResultTable& results = table;
        const FormulaTables& formulas = t;
        uint8_t* const out = rows.result;
        for (int32_t x = 0; x < cols; ++x) {
            const uint8_t* p = in + 4 * x;
            const int r = p[1], g = p[2], b = p[3];
            const int32_t grey = ToInt((formulas.weight[0][r] + formulas.weight[1][g] + formulas.weight[2][b]) / divisor);
            uint8_t* o = out + 4 * x;
            // With the three sliders at 0.5, a white pixel has weights of 382.5 over a divisor of
            // 1, so grey is 382 and has no table row.
            if (grey >= 0 && grey <= 255) {
                o[1] = results.value[0][grey][r];
                o[2] = results.value[1][grey][g];
                o[3] = results.value[2][grey][b];
            } else {  // sliders summing to less than their weights (or not numbers)
                o[1] = Clamped(value(0, grey, r));
                o[2] = Clamped(value(1, grey, g));
                o[3] = Clamped(value(2, grey, b));
            }
        }
    });
}

// Fade: the step f = trunc(d * 255 / width) as 16 bits depends on the distance alone,
// shared by mirrored rows and columns; results tabled over f in 0..255.
void RenderFade(const vl::Frame& f, const Setup& s, const FormulaTables& t, Work& work, bool fill) {
    const double bri = s.bri;
    // With a wave of 1 and a divisor of 16, step 160 takes 10 off the value: 200 becomes 190
    // before brightness.
    if (fill)
        FillResults(work.results, 256,
                    [&](int c, int step, int v) { return ToInt(v - t.fadeWave[c] * step / t.fadeDivisor + bri); });
    const ResultTable& table = work.results;
    RowBuffers& rows = work.rows;
    const int32_t maxA = MaxColumnSpan(f, s);
    RenderMirroredRows(f, s, rows, [&](int32_t dy) {
        for (int32_t a = 0; a <= maxA; ++a) {
            // The root is rounded to float before FadeStep sees it; keeping the double could move
            // a distance across a truncation boundary and change the step.
            const float d = static_cast<float>(std::sqrt(static_cast<double>(a * a + dy * dy)));
            rows.stepBySpan[a] = FadeStep(d, s.width);
        }
        // Spreading the steps over the columns here lets both mirrored rows read them by x.
        // Columns hw - 3 and hw + 3 both take entry 3.
        for (int32_t x = 0; x < f.cols; ++x) rows.step[x] = rows.stepBySpan[ColumnSpan(s, x)];
    }, [&](int32_t, const uint8_t* in) {
        const int32_t cols = f.cols;
        const int32_t* const steps = rows.step;
        const ResultTable& results = table;
        uint8_t* const out = rows.result;
        for (int32_t x = 0; x < cols; ++x) {
            const uint8_t* p = in + 4 * x;
            uint8_t* o = out + 4 * x;
            const int32_t step = steps[x];
            // A distance greater than the width goes past the table: at width 100, a distance of
            // 200 gives step 510. Such steps use the fill's formula directly.
            if (step >= 0 && step <= 255) {
                o[1] = results.value[0][step][p[1]];
                o[2] = results.value[1][step][p[2]];
                o[3] = results.value[2][step][p[3]];
            } else {
                for (int c = 0; c < 3; ++c)
                    o[1 + c] = Clamped(ToInt(p[1 + c] - t.fadeWave[c] * step / t.fadeDivisor + bri));
            }
        }
    });
}

}  // namespace

// All seven modes share work.results, so fill must be true after a change of mode as well as of
// sliders; otherwise the lookups read another mode's bytes. Any other mode returns without
// drawing.
void RenderTabledFast(int mode, const vl::Frame& f, const Setup& s, const FormulaTables& t, Work& work,
                      bool fill) {
    const double bri = s.bri;
    ResultTable& table = work.results;
    switch (mode) {
        case kRgbIntensity:
            if (fill)
                FillResults(table, 256,
                            [&](int c, int avg, int v) { return ToInt(t.byShared[c][avg] + t.byChannel[c][v] + bri); });
            return RenderTabled(f, table, work.rows, [](int r, int g, int b) { return (r + g + b) / 3; });
        case kColorTuning:
            if (fill)
                FillResults(table, 256,
                            [&](int c, int Y, int v) { return ToInt(t.byChannel[c][v] + t.byShared[c][Y] + bri); });
            return RenderTabled(f, table, work.rows, [](int r, int g, int b) { return Luma(r, g, b); });
        case kMagicInvert:
            // Channels share nothing here, so a single row is filled and the lookup always passes
            // 0. Brightness is already inside t.result.
            if (fill) FillResults(table, 1, [&](int c, int, int v) { return t.result[c][v]; });
            return RenderTabled(f, table, work.rows, [](int, int, int) { return 0; });
        case kBwLimit:
            // A value outside the limits is stored as it is, without brightness. Row 0 of t.result
            // serves all three channels, since its entries depend only on luma and brightness.
            if (fill) FillResults(table, 256, [&](int c, int Y, int v) { return t.inside[c][v] ? t.result[0][Y] : v; });
            return RenderTabled(f, table, work.rows, [](int r, int g, int b) { return Luma(r, g, b); });
        case kCartoonLook:
            if (fill)
                FillResults(table, 256,
                            [&](int c, int bits, int v) { return ToInt(t.byShared[c][bits] + t.byChannel[c][v] + bri); });
            return RenderTabled(f, table, work.rows, [](int r, int, int b) { return r | b; });
        case kRgbSaturation: return RenderRgbSaturation(f, s, t, work, fill);
        case kFade: return RenderFade(f, s, t, work, fill);
        default: return;
    }
}

}  // namespace tinter
