#include <memory>

#include "effect.h"
#include "platform.h"

namespace {

struct InstanceDeleter {
    void operator()(EffectInstance* instance) const { DeleteEffectInstance(instance); }
};

PF_Err GlobalSetup(PF_InData*, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    out_data->my_version = vl::kVersion;
    out_data->out_flags = vl::kOutFlags;
    // The instance's memory is had before any frame, so that no render allocates.
    return ProcessInstance() ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY;
}

}  // namespace

// The host's contract keeps one generator per loaded library running on from frame to
// frame: that is this instance's. It is freed when the library is unloaded.
EffectInstance* ProcessInstance() {
    static const std::unique_ptr<EffectInstance, InstanceDeleter> instance(NewEffectInstance());
    return instance.get();
}

PF_Err Render(PF_InData*, PF_OutData*, PF_ParamDef* params[], PF_LayerDef* output) {
    EffectInstance* instance = ProcessInstance();
    if (!instance) return PF_Err_OUT_OF_MEMORY;
    RenderInstance(*instance, params, output);
    return PF_Err_NONE;
}

extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                             PF_ParamDef* params[], PF_LayerDef* output, void*) {
    // Compared unsigned: negative selectors fall into "anything else".
    switch (static_cast<uint32_t>(cmd)) {
        case PF_Cmd_ABOUT:
            return vl::About(in_data, out_data, params, output);
        case PF_Cmd_GLOBAL_SETUP:
            return GlobalSetup(in_data, out_data, params, output);
        case PF_Cmd_PARAMS_SETUP:
            return ParamsSetup(in_data, out_data, params, output);
        case PF_Cmd_RENDER:
            return Render(in_data, out_data, params, output);
        default:  // sequence, dialog, frame setup, UI events: nothing to do
            return PF_Err_NONE;
    }
}
