// The instances of a library built for this pack's own hosts (Linux): vlhost renders
// frames in parallel through them, each worker with its own instance and generator. The
// Windows .AEX files export "main" alone, as the host application requires.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_api.h"

struct EffectInstance;

extern "C" {

// Bumped when a field changes: a host refuses a table of another version.
constexpr uint32_t kVlInstanceApiVersion = 1;

struct VlInstanceApi {
    uint32_t version;
    // nullptr when memory runs out.
    EffectInstance* (*create)();
    void (*destroy)(EffectInstance* instance);
    void (*seed)(EffectInstance* instance, uint32_t state);
    uint32_t (*state)(EffectInstance* instance);
    void (*render)(EffectInstance* instance, PF_ParamDef* params[], PF_LayerDef* output);
    // What a render of output with these values does to a generator: state * mul + add.
    void (*frameJump)(PF_ParamDef* params[], PF_LayerDef* output, uint32_t* mul, uint32_t* add);
};

// The symbol the libraries export beside "main": it fills the caller's table when size is
// the size of its own (a table of another layout is left alone) and answers its version.
// (Filled at the call, the table needs no relocated data in the library.)
constexpr const char kVlInstanceApiSymbol[] = "vl_instance_api";
typedef uint32_t (*VlInstanceApiFunc)(VlInstanceApi* table, size_t size);

}  // extern "C"
