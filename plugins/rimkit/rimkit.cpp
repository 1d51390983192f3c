// "Edge Tool": a rectangle or circle about the Center point whose border is pushed in
// and out pixel by pixel by one of fourteen edge functions; the pixels outside it
// (inside with "Invert") take the colour, weighted by their own alpha, and become
// transparent.
//
// This file chooses the kernel and the path: the tabled path (row_stages.h) for frames
// the instance's buffers serve, the direct one (every term evaluated where it is used)
// for the others.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "effect.h"
#include "frame.h"
#include "params.h"
#include "row_stages.h"

namespace rimkit {
namespace {

// The direct path: every term of every pixel evaluated where it is used (frames too
// wide for the tables).
template <int K, bool Circular>
void RenderDirect(const vl::Frame& f, const RenderSetup& s, vl::Generator& generator) {
    vl::ForEachPixel(f, [&](int32_t x, int32_t y, vl::Pixel p, uint8_t* out) {
        const Terms c = ColumnTerms<K>(s, x), r = RowTerms<K>(s, y);
        const float e = Edge<K, false>(s, c, r, x, y, p, generator);
        Store(out, p, Outside<Circular>(s, c, r, x, y, e) != s.invert, s.K);
    });
}

// The tabled path: the columns' terms once, then each row's offsets, mask and store.
template <int K, bool Circular>
void RenderRows(const vl::Frame& f, const RenderSetup& s, EffectInstance& instance) {
    ColumnBuffers& columns = instance.columns;
    RowBuffers& rows = instance.rows;
    for (int32_t x = 0; x < f.cols; ++x) {
        columns.terms[x] = ColumnTerms<K>(s, x);
        columns.dc2[x] = columns.terms[x].dc2;
        columns.x[x] = x;
        columns.restD[x] = columns.terms[x].rest;
    }
    if constexpr (K == kCurved) SortCurveColumns(columns, f.cols);
    const AngleSpan span = AngleColumns(s, f.cols);
    // Rows that mirror each other share the arc tangents (about the Center point) or the
    // distance terms (about the frame middle); the order of rows is free but for the grain.
    const int64_t axis = UsesAngle(K) ? s.cy : s.hh;
    constexpr bool paired = UsesAngle(K) || K == kJungle;
    for (int32_t y = 0; y < f.height; ++y) {
        int32_t pair[2] = {y, -1};
        if constexpr (paired) {
            const int64_t y2 = 2 * axis - y;
            if (y2 < y && y2 >= 0) continue;  // drawn with its partner
            if (y2 > y && y2 < f.height) pair[1] = static_cast<int32_t>(y2);
            if constexpr (UsesAngle(K)) AtanRow(s, span, y, rows);
        }
        int64_t memoKey = -1;
        for (const int32_t yy : pair) {
            if (yy < 0) continue;
            const Terms r = RowTerms<K>(s, yy);
            if constexpr (UsesMemoSpan(K)) {
                const int64_t key = std::llabs(static_cast<int64_t>(yy) - s.hh);
                if (key != memoKey) FillMemo<K>(s, r, rows);
                memoKey = key;
            }
            if constexpr (UsesAngle(K)) AngleRow(s, span, f.cols, yy, rows);
            FillEdges<K>(f, s, r, yy, instance);
            CompositeRow<Circular>(f, s, columns, yy, rows.e);
        }
    }
}

template <int K>
void RenderShape(const vl::Frame& f, const RenderSetup& s, bool tabled, EffectInstance& instance) {
    if (s.circular) {
        if (tabled) RenderRows<K, true>(f, s, instance);
        else RenderDirect<K, true>(f, s, instance.generator);
    } else {
        if (tabled) RenderRows<K, false>(f, s, instance);
        else RenderDirect<K, false>(f, s, instance.generator);
    }
}

void RenderPassThrough(const vl::Frame& f, const RenderSetup& s) {
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) { Store(out, p, false, s.K); });
}

int KernelOf(const Setup& s) {
    const bool byColumns = s.F4 >= kColumnsFromFactor4;
    if (s.mode == kWave) return byColumns ? kWaveColumns : kWave;
    if (s.mode == kCutline) return byColumns ? kCutlineColumns : kCutline;
    if (s.mode > kCutline && s.mode < kModeCount) return s.mode;
    return kPassThrough;
}

// "Curved Edge": how far the a1 and a2 tables must reach for this frame (-1: not at
// all). They take |n| up to kSineAmplitude |y| with y as a 16-bit row (|y| at most 2^15);
// the sign symmetry needs n x X and n x Y below 2^31; a frame with fewer pixels than
// entries computes them directly.
int32_t CurveReachOf(const vl::Frame& f, const Setup& s) {
    if (f.height < 1 || std::llabs(s.X) > kCurveMaxFactor || std::llabs(s.Y) > kCurveMaxFactor) return -1;
    const int64_t maxRow = std::min<int64_t>(f.height - 1, int64_t{1} << 15);
    const int64_t reach = std::min<int64_t>(kSineAmplitude * maxRow, kCurveReach);
    if (reach + 1 > static_cast<int64_t>(f.cols) * f.height) return -1;
    return static_cast<int32_t>(reach);
}

}  // namespace
}  // namespace rimkit

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, rimkit::kParams);
}

EffectInstance* NewEffectInstance() { return new (std::nothrow) EffectInstance; }
void DeleteEffectInstance(EffectInstance* instance) { delete instance; }
vl::Generator& GeneratorOf(EffectInstance& instance) { return instance.generator; }

void RenderInstance(EffectInstance& instance, PF_ParamDef* params[], PF_LayerDef* output) {
    using namespace rimkit;
    const vl::Frame frame = vl::MakeFrame(params, output);
    RenderSetup s;
    static_cast<Setup&>(s) = ReadSetup(params, output);
    s.modF3 = MakeDivisor(s.F3);
    s.modM7 = MakeDivisor(s.m7);

    const int kernel = KernelOf(s);
    if (kernel == kPassThrough) return RenderPassThrough(frame, s);

    // |x - hw| over the columns: from 0 when the middle lies among them, else from the nearer end.
    const int64_t left = std::llabs(static_cast<int64_t>(s.hw)),
                  right = std::llabs(static_cast<int64_t>(frame.cols) - 1 - s.hw);
    const int64_t memoTo = std::max(left, right);
    const int64_t memoFrom = (s.hw >= 0 && s.hw < frame.cols) ? 0 : std::min(left, right);
    s.memoFrom = static_cast<int32_t>(std::min<int64_t>(memoFrom, kMaxColumns));
    s.memoTo = static_cast<int32_t>(std::min<int64_t>(memoTo, kMaxColumns));
    // Angles about the Center point share their arc tangents while rows are exact floats.
    const bool tabled = frame.cols <= kMaxColumns && (!UsesMemoSpan(kernel) || memoTo < kMaxColumns) &&
                        (!UsesAngle(kernel) || frame.height <= (1 << 24)) &&
                        (!UsesBand(kernel) || (s.F3 >= -kMaxBand && s.F3 <= kMaxBand)) &&
                        (kernel != kGrainy ||
                         static_cast<int64_t>(frame.cols) * frame.height >= kMinGrainyPixels);
    if (kernel == kCurved) s.curveReach = CurveReachOf(frame, s);
    if (tabled) FillTables(kernel, s, instance.tables);

    switch (kernel) {
        case kWave: return RenderShape<kWave>(frame, s, tabled, instance);
        case kWaveColumns: return RenderShape<kWaveColumns>(frame, s, tabled, instance);
        case kCutline: return RenderShape<kCutline>(frame, s, tabled, instance);
        case kCutlineColumns: return RenderShape<kCutlineColumns>(frame, s, tabled, instance);
        case kWonder: return RenderShape<kWonder>(frame, s, tabled, instance);
        case kChopper: return RenderShape<kChopper>(frame, s, tabled, instance);
        case kWobble: return RenderShape<kWobble>(frame, s, tabled, instance);
        case kWildSide: return RenderShape<kWildSide>(frame, s, tabled, instance);
        case kTooth: return RenderShape<kTooth>(frame, s, tabled, instance);
        case kBubble: return RenderShape<kBubble>(frame, s, tabled, instance);
        case kRipped: return RenderShape<kRipped>(frame, s, tabled, instance);
        case kGrainy: return RenderShape<kGrainy>(frame, s, tabled, instance);
        case kWoodcut: return RenderShape<kWoodcut>(frame, s, tabled, instance);
        case kCave: return RenderShape<kCave>(frame, s, tabled, instance);
        case kJungle: return RenderShape<kJungle>(frame, s, tabled, instance);
        case kCurved: return RenderShape<kCurved>(frame, s, tabled, instance);
    }
}
