// The two hooks each plug-in supplies; the framework's entry point calls them.
// Exactly one plug-in is linked into each deliverable.
#pragma once

#include "host_api.h"

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
void Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// The framework's entry point; each deliverable exports it under the name "main".
extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                             PF_ParamDef* params[], PF_LayerDef* output, void* extra);

namespace vl {
constexpr uint32_t kVersion = PF_VERSION(1, 0, 0, PF_Stage_RELEASE, 0);  // 0x00080600
constexpr int32_t kOutFlags = PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING |
                              PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_PIX_INDEPENDENT |
                              PF_OutFlag_CUSTOM_UI | PF_OutFlag_SEND_UPDATE_PARAMS_UI;  // 0x04008454
}  // namespace vl

// A plug-in's plain per-pixel evaluation of its formulas (its REFERENCE sources):
// the yardstick that tests and benchmarks hold the fast Render against.
void RenderReference(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
