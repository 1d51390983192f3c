// "Redezorav": ten wave-interference patterns, each the difference of two wave terms
// of the pixel position, its angle and its distance about a centre, scaled per
// channel, shifted by a cycle offset and folded into 0..255 by a triangle wave.
//
// Speed: terms of the column alone or the row alone are computed once per column
// (tables per block of up to kMaxCols columns, kept while their inputs stay) or once
// per row, slider-only terms once per frame (terms.h). The angle and distance terms
// depend on |x - centre| and |y - centre| only: the rows are visited in pairs mirrored
// about the centre row, and one array per pair, indexed by |x - centre|, serves all
// four mirrored quadrants (AtanDegrees flips sign with either difference; the
// library's atan and sin are odd and cos even). A distance term serves its mirrored
// pair (|dy|, |dx|), or for a chain of three calls every pair with its sum of squares,
// and an angle term serves every multiple of its pair, as far as the instance's arena
// holds them; past that, the row pairs are visited in an order by their factors that
// keeps each row's reduced row at hand (tables.h, patterns.h). PointAngle shares its
// arc tangent across the quadrants and its terms with the multiples. The mode, the
// angle helper and Shadow are template arguments: the pixel loop has no branch on a
// per-frame choice, and the fold and the alpha mix are table look-ups or vector
// arithmetic (shading.h).
#include "morsel.h"

#include <cstdint>
#include <new>

#include "avx2.h"
#include "effect.h"
#include "frame.h"
#include "patterns.h"
#include "tables.h"

// Everything a render reads and writes besides its parameters and buffers.
struct EffectInstance {
    vl::Generator generator;
    morsel::Tables tables;
    morsel::ColumnKey columnKey;
    morsel::Memo memo;
    double arena[morsel::kMemoDoubles];
};
static_assert(sizeof(EffectInstance) <= morsel::kInstanceBudget, "the instance's memory budget");

namespace morsel {
namespace {


// A popup value no choice names: the colour passes through the alpha mix unchanged;
// the output alpha follows Shadow as in every mode.
template <bool kShadow>
void RenderPassThrough(const vl::Frame& f, int32_t rows, int32_t cols) {
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x) {
            const vl::Pixel in = vl::ReadInput(f, x, y);
            vl::StorePixel(vl::OutputPixel(f, x, y), kShadow ? in.a : 255, vl::AlphaMix(in.r, in.a, in.r),
                           vl::AlphaMix(in.g, in.a, in.g), vl::AlphaMix(in.b, in.a, in.b));
        }
}

template <int M, bool kShadow>
void RenderMode(EffectInstance& in, const Pass& pass, int32_t rows, int32_t cols, bool paired) {
    if constexpr (UsesAngle(M)) {
        if (pass.s.pointAngle)
            return PatternRenderer<M, true, kShadow>{pass, in.tables, in.memo, in.columnKey}.Run(in.arena, rows, cols, paired);
    }
    PatternRenderer<M, false, kShadow>{pass, in.tables, in.memo, in.columnKey}.Run(in.arena, rows, cols, paired);
}

template <bool kShadow>
void RenderShadow(EffectInstance& in, const Pass& pass, int32_t rows, int32_t cols, bool paired) {
    const vl::Frame& f = pass.f;
    switch (pass.s.mode) {
        case kEggs: return RenderMode<kEggs, kShadow>(in, pass, rows, cols, paired);
        case kCheese: return RenderMode<kCheese, kShadow>(in, pass, rows, cols, paired);
        case kButter: return RenderMode<kButter, kShadow>(in, pass, rows, cols, paired);
        case kMarmelade: return RenderMode<kMarmelade, kShadow>(in, pass, rows, cols, paired);
        case kSausage: return RenderMode<kSausage, kShadow>(in, pass, rows, cols, paired);
        case kFlower: return RenderMode<kFlower, kShadow>(in, pass, rows, cols, paired);
        case kMagnolia: return RenderMode<kMagnolia, kShadow>(in, pass, rows, cols, paired);
        case kButterfly: return RenderMode<kButterfly, kShadow>(in, pass, rows, cols, paired);
        case kPlate: return RenderMode<kPlate, kShadow>(in, pass, rows, cols, paired);
        case kWall: return RenderMode<kWall, kShadow>(in, pass, rows, cols, paired);
        default: return RenderPassThrough<kShadow>(f, rows, cols);
    }
}

// Rows may be visited out of order unless the input and output buffers overlap in a
// way where a write could reach a pixel that is read later (the same buffer with the
// same stride is safe: each pixel reads only itself, just before it is written).
bool RowsMayBeReordered(const vl::Frame& f, int32_t rows, int32_t cols) {
    if (!f.in || f.inBytes <= 0 || rows <= 0 || cols <= 0) return true;
    if (f.in == f.out && f.inRowbytes == f.outRowbytes) return true;
    const uintptr_t inLo = reinterpret_cast<uintptr_t>(f.in), inHi = inLo + static_cast<uintptr_t>(f.inBytes);
    const uintptr_t outLo = reinterpret_cast<uintptr_t>(f.out);
    const uintptr_t outHi = outLo + static_cast<uintptr_t>(static_cast<int64_t>(rows) * f.outRowbytes);
    return outHi <= inLo || inHi <= outLo;
}
}  // namespace
}  // namespace morsel

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, morsel::kParams);
}

// Value-initialised: the arena starts as zeros, so no read of it sees indeterminate bytes.
EffectInstance* NewEffectInstance() { return new (std::nothrow) EffectInstance(); }
void DeleteEffectInstance(EffectInstance* instance) { delete instance; }
vl::Generator& GeneratorOf(EffectInstance& instance) { return instance.generator; }

#if defined(__GNUC__) && defined(__i386__)
// The host may call with a stack aligned to 4 bytes only; the vector code needs 16.
__attribute__((force_align_arg_pointer))
#endif
void RenderInstance(EffectInstance& instance, PF_ParamDef* params[], PF_LayerDef* output) {
    const vl::Frame frame = vl::MakeFrame(params, output);
    const morsel::Setup s = morsel::ReadSetup(params, output);
    const morsel::LoopCounts n = morsel::LoopCountsOf(frame);
    const bool paired = morsel::RowsMayBeReordered(frame, n.rows, n.cols);
#if defined(VL_HAS_AVX2)
    const bool avx2 = vl::CpuHasAvx2();
#else
    const bool avx2 = false;
#endif
    const morsel::Pass pass{frame, s, paired, avx2, instance.tables.rowP};
    if (s.shadow) morsel::RenderShadow<true>(instance, pass, n.rows, n.cols, paired);
    else morsel::RenderShadow<false>(instance, pass, n.rows, n.cols, paired);
}
