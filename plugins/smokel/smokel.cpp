// "Smokel": five shifts and six blurs about the frame middle and along rows and
// columns, all driven by one Intensity and mixed back with the source by its alpha.
// Every displaced read goes through one clamped linear index over the input. This file
// holds the entry hooks, the instance and the shared tables; each family of modes
// renders in its own file.
#include <new>

#include "avx2.h"
#include "effect.h"
#include "fast.h"
#include "frame.h"
#include "params.h"

namespace smokel {

const uint8_t* QuotientsFor(Quotients& q, double divisor, int32_t taps) {
    const int32_t top = 255 * (1 + 4 * taps);
    // The same bits of the divisor give the same table (NaN included, whose quotients
    // all clamp alike).
    if (q.top != top || std::memcmp(&q.divisor, &divisor, sizeof divisor) != 0) {
        for (int32_t v = 0; v <= top; ++v)
            q.value[v] = static_cast<uint8_t>(vl::Clamp255(ToInt(static_cast<float>(v / divisor))));
        q.divisor = divisor;
        q.top = top;
    }
    return q.value;
}

namespace {

// A popup value no choice names (a damaged project) matches no mode: the pixel passes
// through the alpha mix unchanged in colour.
void RenderPassThrough(const vl::Frame& frame) {
    vl::ForEachPixel(frame, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) { Store(out, p, p.r, p.g, p.b); });
}

}  // namespace
}  // namespace smokel

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, smokel::kParams);
}

EffectInstance* NewEffectInstance() {
    EffectInstance* instance = new (std::nothrow) EffectInstance;
    if (!instance) return nullptr;
    instance->quotients.top = -1;
    instance->trig.filled = false;
    instance->axis.cols = -1;
    instance->reach.cols = -1;
    instance->avx2 = false;
    return instance;
}
void DeleteEffectInstance(EffectInstance* instance) { delete instance; }
vl::Generator& GeneratorOf(EffectInstance& instance) { return instance.generator; }

void RenderInstance(EffectInstance& instance, PF_ParamDef* params[], PF_LayerDef* output) {
    using namespace smokel;
    const vl::Frame frame = vl::MakeFrame(params, output);
    Pass s;
    static_cast<Setup&>(s) = ReadSetup(params, output);
    s.in = MakeSampler(frame);
#if defined(VL_HAS_AVX2)
    instance.avx2 = vl::CpuHasAvx2();
#endif
    switch (s.mode) {
        case kRadialShift:
        case kZoomShift:
        case kLsdShift: return RenderPolarShift(instance, frame, s);
        case kMaxShift:
        case kCrossShift: return RenderAxisShift(instance, frame, s);
        case kHorizontalBlur:
        case kVerticalBlur:
        case kSquareBlur: return RenderLineBlur(instance, frame, s);
        case kRadialBlur:
        case kZoomBlur:
        case kOutburstBlur: return RenderPolarBlur(instance, frame, s);
        default: return RenderPassThrough(frame);
    }
}
