// Compiled once into each deliverable with its effect name and file name: the
// exported entry point (on Linux also the instance interface, instance_api.h), the PiPL
// record (on Linux in its own ELF section, where a host reads it without running the
// library; on Windows the resource script carries it) and the file name Help uses to
// find the manual.
#include "effect.h"
#include "instance_api.h"
#include "pipl.h"
#include "platform.h"

#ifndef VL_EFFECT_NAME
#error "VL_EFFECT_NAME must name the effect"
#endif
#ifndef VL_DELIVERABLE
#error "VL_DELIVERABLE must name the library file"
#endif

// The host looks the entry up as "main". The C++ name differs so that the compiler
// does not treat it as a program's main (MinGW would insert a call to __main); the
// assembler name is the C symbol of "main" on this target ("_main" on 32-bit Windows,
// where the label prefix is "_"). Windows exports it through exports.def, as "main"
// with nothing else; elsewhere the default visibility and exports.map do.
#define VL_STRINGIFY2(x) #x
#define VL_STRINGIFY(x) VL_STRINGIFY2(x)
#define VL_ENTRY_SYMBOL VL_STRINGIFY(__USER_LABEL_PREFIX__) "main"

#if defined(_WIN32)
#define VL_EXPORT
#else
#define VL_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VL_EXPORT PF_Err ExportedMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                         PF_ParamDef* params[], PF_LayerDef* output, void* extra)
    __asm__(VL_ENTRY_SYMBOL);

extern "C" PF_Err ExportedMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                               PF_LayerDef* output, void* extra) {
    return EffectMain(cmd, in_data, out_data, params, output, extra);
}

#if !defined(_WIN32)
extern "C" VL_EXPORT uint32_t vl_instance_api(VlInstanceApi* table, size_t size) {
    if (!table || size != sizeof(VlInstanceApi)) return kVlInstanceApiVersion;
    table->version = kVlInstanceApiVersion;
    table->create = &NewEffectInstance;
    table->destroy = &DeleteEffectInstance;
    table->seed = [](EffectInstance* instance, uint32_t state) { GeneratorOf(*instance).Seed(state); };
    table->state = [](EffectInstance* instance) { return GeneratorOf(*instance).state; };
    table->render = [](EffectInstance* instance, PF_ParamDef* params[], PF_LayerDef* output) {
        RenderInstance(*instance, params, output);
    };
    table->frameJump = [](PF_ParamDef* params[], PF_LayerDef* output, uint32_t* mul, uint32_t* add) {
        const vl::GeneratorJump jump = GeneratorJumpOf(params, output);
        *mul = jump.mul;
        *add = jump.add;
    };
    return kVlInstanceApiVersion;
}
#endif

namespace vl {

const char kHelpFileName[] = VL_DELIVERABLE ".AEX";

#if !defined(_WIN32)
constexpr size_t kPiplSize = PiplSize(VL_EFFECT_NAME);
extern const std::array<uint8_t, kPiplSize> kPiplResource;
__attribute__((section(".vl_pipl"), used)) const std::array<uint8_t, kPiplSize> kPiplResource =
    PiplBytes<kPiplSize>(VL_EFFECT_NAME);
#endif

}  // namespace vl
