// The hooks each plug-in supplies; the framework's entry point calls them. Exactly one
// plug-in is linked into each deliverable.
//
// A render is a function of (instance, parameter values, input, output): everything else
// it reads or writes (tables, caches, the generator it draws from) lives in the instance,
// which its caller owns. Any number of instances may render at once on different threads.
#pragma once

#include "generator.h"
#include "host_api.h"

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// Defined by each plug-in: its tables and caches, sized for frames up to kMaxFrameSide
// on a side, and its generator (first state 1).
struct EffectInstance;

// A new instance (nullptr when memory runs out); it allocates nothing later.
EffectInstance* NewEffectInstance();
void DeleteEffectInstance(EffectInstance* instance);
vl::Generator& GeneratorOf(EffectInstance& instance);

// Computes every pixel of output from the input layer (u.ld of params[0]) and the
// parameter values.
void RenderInstance(EffectInstance& instance, PF_ParamDef* params[], PF_LayerDef* output);

// What rendering output with these values does to the generator, as one affine map of its
// state (a frame's draws; a reseed is the map with multiplier 0): a host that renders
// frames in parallel starts each at the state it would have had one after the other.
vl::GeneratorJump GeneratorJumpOf(PF_ParamDef* params[], PF_LayerDef* output);

// The plug-in's plain per-pixel evaluation of its formulas (its REFERENCE sources): the
// yardstick that tests and benchmarks hold the fast render against. It needs no tables.
void RenderPlain(vl::Generator& generator, PF_ParamDef* params[], PF_LayerDef* output);

// The framework's entry point; each deliverable exports it under the name "main".
extern "C" PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                             PF_ParamDef* params[], PF_LayerDef* output, void* extra);

// The instance the entry point renders with: one per loaded library, made at global
// setup (or at the first render), living as long as the library; nullptr when its memory
// could not be had.
EffectInstance* ProcessInstance();

// The entry point's render, and the plain evaluation drawing from the same instance's
// generator: the hooks tests and benchmarks call as the host would.
PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);
PF_Err RenderReference(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

namespace vl {
// The largest frame side every table is sized for; larger frames take the exact
// per-pixel forms.
constexpr int32_t kMaxFrameSide = 8192;

constexpr uint32_t kVersion = PF_VERSION(1, 0, 0, PF_Stage_RELEASE, 0);  // 0x00080600
constexpr int32_t kOutFlags = PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_SEQUENCE_DATA_NEEDS_FLATTENING |
                              PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_PIX_INDEPENDENT |
                              PF_OutFlag_CUSTOM_UI | PF_OutFlag_SEND_UPDATE_PARAMS_UI;  // 0x04008454
}  // namespace vl
