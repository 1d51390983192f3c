// "Feedback": every output pixel takes its colour from the input pixel found by
// walking a radius R from "Center" in a direction theta. theta is the pixel's own
// angle about a centre, reshaped per mode; R is its distance to a centre folded by an
// integer remainder, so rings of the image repeat like a video feedback loop.
//
// The stages live in their own files: direction.h (theta), radius.h (R), samples.h
// (the input pixel sampled), shade.h (the mix), rays.h (directions shared along rays
// from a whole-pixel centre); this file holds the rows' path and the instance.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

#include "direction.h"
#include "echoloop.h"
#include "effect.h"
#include "frame.h"
#include "near_trig.h"
#include "params.h"
#include "radius.h"
#include "rays.h"
#include "samples.h"
#include "shade.h"
#include "work.h"

namespace echoloop {
namespace {

// The column tables for the angle and distance centres and the row length: filled
// again only when one of them changes.
void FillColumns(Work& work, const FastSetup& s, int32_t cols) {
    const ColumnKey key{s.angX, s.distX, cols};
    if (key.angX == work.columnKey.angX && key.distX == work.columnKey.distX && key.cols == work.columnKey.cols) return;
    work.columnKey = key;
    const double twice = 2.0 * static_cast<double>(s.angX);
    const bool mirrored = twice == std::floor(twice);  // x and twice - x lie equally far
    work.atanCount = 0;
    work.twinLo = work.twinHi = work.twinSum = 0;
    for (int32_t x = 0; x < cols; ++x) {
        const double fromDist = static_cast<double>(x) - s.distX;
        work.distSq[x] = fromDist * fromDist;
        // Above: left of the centre atan + 3.14, else 6.28 - atan. At or below: right of
        // it atan, else 3.14 - atan. Multiplying by +-1 and adding 0 are exact.
        const bool left = static_cast<float>(x) < s.angX, right = static_cast<float>(x) > s.angX;
        work.base[0][x] = left ? vl::kPi314 : vl::kTwoPi628;
        work.sign[0][x] = left ? 1.0 : -1.0;
        work.base[1][x] = right ? 0.0 : vl::kPi314;
        work.sign[1][x] = right ? 1.0 : -1.0;
        const double other = twice - x;
        if (mirrored && other >= 0 && other < x) {
            if (work.twinHi == work.twinLo) work.twinLo = x, work.twinSum = static_cast<int32_t>(twice);
            work.twinHi = x + 1;
        } else {
            work.across[work.atanCount] = std::fabs(static_cast<double>(x) - s.angX);
            work.atanColumns[work.atanCount++] = x;
        }
    }
}

// The atans of row y: worked out for the columns without an earlier twin, copied for
// the others; sure as floats for the rows of the given sides.
void FillRowAtan(Work& work, const FastSetup& s, int32_t y, vl::AngleSides sides) {
    vl::PointAngleAtans(std::fabs(static_cast<double>(y) - s.angY), work.across, work.listAtan, work.atanCount, sides);
    for (int32_t k = 0; k < work.atanCount; ++k) work.atan[work.atanColumns[k]] = work.listAtan[k];
    for (int32_t x = work.twinLo; x < work.twinHi; ++x) work.atan[x] = work.atan[work.twinSum - x];
}

// The sample of every pixel of row y, from the row's atans. The samples scatter over
// the whole input: those of the row worked out before (pending, may be null) are
// prefetched while this row is worked out, so that they arrive before that row is
// shaded.
template <int M>
void FindSamples(Work& work, const vl::Frame& frame, const FastSetup& s, int32_t y, int32_t* samples, const int32_t* pending) {
    const int32_t cols = frame.cols;
    const int side = static_cast<float>(y) < s.angY ? 0 : 1;
    const double* base = work.base[side];
    const double* sign = work.sign[side];

    RowRadii<M>(work, s, y, cols);
    // theta in radians, then its cosine and sine.
    for (int32_t x = 0; x < cols; ++x) work.t[x] = base[x] + sign[x] * work.atan[x];
    ThetaRadiansRow<M>(work, s, work.t, work.ang, cols);
    vl::NearCosSins(work.ang, work.cos, work.sin, cols);
    // No test: a prefetch never faults, so an index of -1 needs none.
    const uintptr_t inBase = reinterpret_cast<uintptr_t>(frame.in);
    if (pending)
        for (int32_t x = 0; x < cols; ++x)
            __builtin_prefetch(reinterpret_cast<const void*>(inBase + 4 * static_cast<uintptr_t>(static_cast<intptr_t>(pending[x]))));
    SampleRow(work, s, cols, samples);
    CheckSamples<M>(work, s, y, cols, samples);
}

// The rows' path, or the rays' where the angle centre is a whole pixel of the frame.
template <int M>
void RenderMode(Work& work, const vl::Frame& frame, FastSetup s) {
    if constexpr (M == kPassThrough) {
        for (int32_t y = 0; y < frame.height; ++y) ShadeRow<M>(frame, y, work.samples[0], false, false);
        return;
    }
    FillColumns(work, s, frame.cols);
    FillRemainders<M>(work, frame, s);
    work.radiiKept = 0;
    work.radiiNext = 0;
    s.vectorRows = !SharesBuffer(frame);
    s.samplesInside = s.lastRow >= 0 && s.lastRow < s.inPixels && s.limit <= s.inPixels;
    // Columns x with distX < x <= 2 distX mirror column 2 distX - x (>= 0, computed first).
    s.mirrorLo = frame.cols, s.mirrorHi = frame.cols - 1, s.mirrorSum = 0;
    const double twiceDist = 2.0 * static_cast<double>(s.distX);
    if (twiceDist == std::floor(twiceDist) && twiceDist >= 1 && s.distX < static_cast<float>(frame.cols - 1)) {
        s.mirrorLo = static_cast<int32_t>(std::floor(s.distX)) + 1;
        s.mirrorHi = static_cast<int32_t>(std::min(twiceDist, static_cast<double>(frame.cols - 1)));
        s.mirrorSum = static_cast<int32_t>(twiceDist);
    }
    // An angle centre on a whole pixel of the frame: directions along rays. Rows go in
    // order of their distance from the centre, so not over the render's own input.
    if (s.angX == std::floor(s.angX) && s.angY == std::floor(s.angY) && s.angX >= 0 &&
        s.angX < static_cast<float>(frame.cols) && s.angY >= 0 && s.angY < static_cast<float>(frame.height) &&
        !SharesBuffer(frame))
        return RenderByRay<M>(work, frame, s);
    // Rows y and twice - y lie equally far above and below the angle centre and share
    // every atan: they are worked out together.
    const double twice = 2.0 * static_cast<double>(s.angY);
    const bool mirrored = twice == std::floor(twice) && !SharesBuffer(frame);
    // Each row is shaded once the next one has been worked out (its samples prefetched
    // meanwhile); rows are shaded in the order they were worked out.
    int32_t pendingRow = -1;
    int current = 0;
    auto workOut = [&](int32_t row) {
        int32_t* pending = pendingRow >= 0 ? work.samples[current ^ 1] : nullptr;
        FindSamples<M>(work, frame, s, row, work.samples[current], pending);
        if (pending) ShadeRow<M>(frame, pendingRow, pending, s.vectorRows, s.samplesInside);
        pendingRow = row;
        current ^= 1;
    };
    for (int32_t y = 0; y < frame.height; ++y) {
        int32_t partner = -1;
        if (mirrored) {
            const double other = twice - y;
            if (other < y && other >= 0) continue;  // done with its partner
            if (other > y && other < frame.height) partner = static_cast<int32_t>(other);
        }
        FillRowAtan(work, s, y, partner >= 0 ? vl::kBothSides : static_cast<float>(y) < s.angY ? vl::kAbove : vl::kBelow);
        workOut(y);
        if (partner >= 0) workOut(partner);
    }
    if (pendingRow >= 0) ShadeRow<M>(frame, pendingRow, work.samples[current ^ 1], s.vectorRows, s.samplesInside);
}

// Every pixel on its own, in order, as the plain evaluation goes: for rows longer
// than the instance's arrays serve.
template <int M>
void RenderEachPixel(const Work& work, const vl::Frame& frame, FastSetup s) {
    s.remLo = s.remCount = 0;  // every remainder divides
    for (int32_t y = 0; y < frame.height; ++y)
        for (int32_t x = 0; x < frame.cols; ++x) {
            const vl::Pixel p = vl::ReadInput(frame, x, y);
            int32_t sample = 0;
            if constexpr (M != kPassThrough) {
                const float degrees =
                    static_cast<float>(vl::PointAngle(static_cast<float>(x), static_cast<float>(y), s.angX, s.angY));
                double c, sn;
                CosSin(static_cast<double>(ThetaFromDegrees<M, true>(s, degrees)), &c, &sn);
                const double dx = static_cast<double>(x) - s.distX, dy = static_cast<double>(y) - s.distY;
                const float dist = static_cast<float>(std::sqrt(dx * dx + dy * dy));
                sample = SampleIndex(s, Radius<M>(work, s, dist), c, sn);
            }
            ShadePixel<M>(p, sample, frame.in, vl::OutputPixel(frame, x, y));
        }
}

template <int M>
void Render(Work& work, const vl::Frame& frame, const FastSetup& s) {
    if (frame.cols > kMaxColumns) return RenderEachPixel<M>(work, frame, s);
    RenderMode<M>(work, frame, s);
}

// Setup and the fast routine's own per-frame values.
FastSetup ReadFastSetup(PF_ParamDef* params[], const PF_LayerDef* output) {
    FastSetup s;
    static_cast<Setup&>(s) = ReadSetup(params, output);
    // sx = T(R cos) + cx and sy likewise are whole floats below 2^24, and sy W4 + sx is
    // an exact double below 2^31 - 1: then the index is ty W4 + tx + (cy W4 + cx) in
    // 32-bit integers.
    s.wholeRadius = 0;
    s.centreIndex = 0;
    if (s.cx == std::floor(s.cx) && s.cy == std::floor(s.cy)) {
        const double ax = std::fabs(s.cx), ay = std::fabs(s.cy), w = std::fabs(static_cast<double>(s.W4));
        double lim = std::min((kTruncatesExactly - 1.0 - ay * w - ax) / (w + 1.0), kFloatWholeLimit - 1.0 - std::max(ax, ay));
        lim = std::min(std::floor(lim), 0x1p30);  // held well inside a float's and an int's reach
        if (lim >= 1) {
            s.wholeRadius = static_cast<float>(lim) - 1.0f;
            s.centreIndex = static_cast<int32_t>(static_cast<double>(s.cy) * s.W4 + static_cast<double>(s.cx));
        }
    }
    return s;
}

}  // namespace
}  // namespace echoloop

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, echoloop::kParams);
}

struct EffectInstance {
    vl::Generator generator;
    echoloop::Work work;
};
static_assert(sizeof(EffectInstance) <= echoloop::kInstanceBudget, "the instance stays within its memory budget");

EffectInstance* NewEffectInstance() { return new (std::nothrow) EffectInstance; }
void DeleteEffectInstance(EffectInstance* instance) { delete instance; }
vl::Generator& GeneratorOf(EffectInstance& instance) { return instance.generator; }

void RenderInstance(EffectInstance& instance, PF_ParamDef* params[], PF_LayerDef* output) {
    using namespace echoloop;
    vl::Frame frame = vl::MakeFrame(params, output);
    // Both loop bounds are 16-bit; a negative stride writes nothing.
    frame.height = static_cast<int16_t>(frame.height);
    frame.cols = output->rowbytes < 4 ? 0 : static_cast<int16_t>(output->rowbytes / 4);
    if (frame.height <= 0 || frame.cols <= 0) return;

    const FastSetup s = ReadFastSetup(params, output);
    Work& work = instance.work;
#if defined(VL_HAS_AVX2)
    work.avx2 = vl::CpuHasAvx2();
#endif
    switch (s.mode) {
        case kSimple: return Render<kSimple>(work, frame, s);
        case kSinus: return Render<kSinus>(work, frame, s);
        case kCosinus: return Render<kCosinus>(work, frame, s);
        case kTangens: return Render<kTangens>(work, frame, s);
        case kSpecial: return Render<kSpecial>(work, frame, s);
        case kQuad: return Render<kQuad>(work, frame, s);
        case kTunnel: return Render<kTunnel>(work, frame, s);
        default: return Render<kPassThrough>(work, frame, s);
    }
}
