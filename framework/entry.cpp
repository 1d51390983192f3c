#include "effect.h"
#include "platform.h"

namespace {

PF_Err GlobalSetup(PF_InData*, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    out_data->my_version = vl::kVersion;
    out_data->out_flags = vl::kOutFlags;
    return PF_Err_NONE;
}

}  // namespace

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
            Render(in_data, out_data, params, output);
            return PF_Err_NONE;
        default:  // sequence, dialog, frame setup, UI events: nothing to do
            return PF_Err_NONE;
    }
}
