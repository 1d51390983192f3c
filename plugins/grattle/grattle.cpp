// "Grattle": seven noise, grain, sharpen and smear modes, each followed by the same
// optional overlay, the blend with the source by "Blending" and the alpha mix. This
// file registers the parameters, owns the instance and sends each frame to its mode.
#include <cstddef>
#include <cstdint>
#include <new>

#include "effect.h"
#include "frame.h"
#include "grattle.h"
#include "instance.h"
#include "loop.h"
#include "params.h"
#include "tail.h"

namespace {

// A popup value no choice names (a damaged project): the colour passes unchanged
// through the alpha mix.
void RenderPassThrough(const vl::Frame& f) {
    vl::ForEachPixel(f, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) VL_BODY {
        grattle::Store(out, p, p.r, p.g, p.b);
    });
}

}  // namespace

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, grattle::kParams);
}

// Everything an instance keeps fits in its budget of 2 MiB.
constexpr size_t kInstanceBudget = size_t(2) << 20;
static_assert(sizeof(EffectInstance) <= kInstanceBudget, "the instance outgrew its memory budget");

EffectInstance* NewEffectInstance() { return new (std::nothrow) EffectInstance; }
void DeleteEffectInstance(EffectInstance* instance) { delete instance; }
vl::Generator& GeneratorOf(EffectInstance& instance) { return instance.generator; }

void RenderInstance(EffectInstance& instance, PF_ParamDef* params[], PF_LayerDef* output) {
    using namespace grattle;
    const vl::Frame frame = vl::MakeFrame(params, output);
    const Setup s = ReadSetup(params, output);
    if (!IsMode(s.mode)) return RenderPassThrough(frame);
    PrepareTail(instance.tail, s.blending);
    const Tail& tail = instance.tail;
    switch (s.mode) {
        case kNoiseCreator: return RenderNoiseCreator(frame, s, tail, instance.generator);
        case kBrightnessGrain: return RenderBrightnessGrain(frame, s, tail, instance.window, instance.generator);
        case kNoisyPainting:
            return RenderNoisyPainting(frame, s, tail, instance.paint, instance.paintShift, instance.fold,
                                       instance.generator);
        case kSharpnessNoise: return RenderSharpnessNoise(frame, s, tail, instance.sharpTerms, instance.sharp);
        case kOverpainter: return RenderOverpainter(frame, s, tail, instance.overpaintShift);
        case kMud: return RenderMud(frame, s, tail, instance.fold);
        default: return RenderSlicer(frame, s, tail, instance.fold);
    }
}
