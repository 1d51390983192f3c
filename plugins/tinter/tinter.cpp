// "Colorize": ten per-pixel colour transforms steered by six colour sliders,
// a brightness and an intensity, mixed back with the source by its alpha.
#include <cstdint>
#include <new>

#include "effect.h"
#include "frame.h"
#include "generator.h"
#include "params.h"
#include "rows.h"
#include "tinter.h"
#include "working_state.h"

namespace tinter {
namespace {

// Filling a 256 x 256 result table per channel costs about as much as evaluating a
// quarter-million-pixel frame directly; smaller frames take the direct path unless the
// table is already filled for these sliders.
constexpr int64_t kTableWorthPixels = 1 << 16;

bool IsTabled(int mode) {
    return mode == kRgbIntensity || mode == kColorTuning || mode == kMagicInvert || mode == kBwLimit ||
           mode == kCartoonLook || mode == kRgbSaturation || mode == kFade;
}
// Magic Invert's table is one row of 256 per channel: worth filling for any frame.
bool CostlyToFill(int mode) { return IsTabled(mode) && mode != kMagicInvert; }

}  // namespace

#if defined(__GNUC__) && defined(__i386__)
// The host may call with a stack aligned to 4 bytes only; the vector code needs 16.
__attribute__((force_align_arg_pointer))
#endif
bool RenderFast(int mode, const vl::Frame& f, const Setup& s, Work& work, vl::Generator& generator) {
    if (f.cols > kMaxCols || f.cols <= 0 || f.height <= 0) return false;
    // Twilight and Fade also need the middle and every row within the distance rows.
    const bool distances = s.hw >= 0 && s.hh >= 0 && s.hw <= kMaxSpan && s.hh <= kMaxSpan && f.height <= kMaxSpan;
    if ((mode == kTwilight || mode == kFade) && !distances) return false;
    const FormulaTables& t = work.formulas;
    if (IsTabled(mode)) {
        const TableKey key = KeyOf(mode, s);
        const bool filled = work.resultsReady && SameKey(work.resultsKey, key);
        if (!filled && CostlyToFill(mode) && static_cast<int64_t>(f.cols) * f.height < kTableWorthPixels) return false;
        RenderTabledFast(mode, f, s, t, work, !filled);
        work.resultsKey = key;
        work.resultsReady = true;
        return true;
    }
    switch (mode) {
        case kYuvIntensity: RenderYuvIntensityFast(f, s, t, work.rows); return true;
        case kTwilight: RenderTwilightFast(f, s, t, work.rows); return true;
        case kGreyscale: RenderGreyscaleFast(f, s, t, work.rows, generator); return true;
        default: RenderPassThroughFast(f, work.rows); return true;
    }
}

}  // namespace tinter

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, tinter::kParams);
}

struct EffectInstance {
    vl::Generator generator;
    tinter::Work work;
};
// All an instance allocates, in one block.
static_assert(sizeof(EffectInstance) <= 1 << 20, "an instance stays within 1 MiB");

EffectInstance* NewEffectInstance() { return new (std::nothrow) EffectInstance; }
void DeleteEffectInstance(EffectInstance* instance) { delete instance; }
vl::Generator& GeneratorOf(EffectInstance& instance) { return instance.generator; }

void RenderInstance(EffectInstance& instance, PF_ParamDef* params[], PF_LayerDef* output) {
    using namespace tinter;
    const vl::Frame frame = vl::MakeFrame(params, output);
    const Setup s = ReadSetup(params, output);
    const int mode = ModeOf(params);

    Work& work = instance.work;
    const TableKey key = KeyOf(mode, s);
    if (!work.formulasReady || !SameKey(work.formulasKey, key)) {
        FillFormulaTables(mode, s, work.formulas);
        work.formulasKey = key;
        work.formulasReady = true;
    }
    if (RenderFast(mode, frame, s, work, instance.generator)) return;
    RenderPerPixel(mode, frame, s, work.formulas, instance.generator);
}
