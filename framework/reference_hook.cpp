// Linked with a plug-in's plain evaluation (tests and benchmarks only): it draws from the
// entry point's instance's generator, so a test can compare the fast render and the plain
// one from the same generator state.
#include "effect.h"

PF_Err RenderReference(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output) {
    EffectInstance* instance = ProcessInstance();
    if (!instance) return PF_Err_OUT_OF_MEMORY;
    RenderPlain(GeneratorOf(*instance), params, output);
    return PF_Err_NONE;
}
