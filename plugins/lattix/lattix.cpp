// "Grid": divides the layer into square cells (or, with "Web", sectors of rings about
// "Center") and shades each pixel by its position within its cell: "Bubble" adds a
// round spot, "Shine" and "Toaster" a linear ramp. The alpha stays unchanged.
//
// The instance holds the tables of both cell routines (square.cpp, web.cpp), about
// 1.5 MiB for every frame up to the largest side; the shading they share is in
// shading.h (the written order) and offsets.h (the fast whole-number offsets).
#include <new>

#include "cells.h"
#include "effect.h"
#include "frame.h"
#include "lattix.h"
#include "params.h"
#include "shading.h"

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef*[], PF_LayerDef*) {
    return vl::RegisterParams(in_data, out_data, lattix::kParams);
}

struct EffectInstance {
    vl::Generator generator;
    lattix::SquareTables square;
    lattix::WebTables web;
};

// Value-initialised: every table starts zeroed and not valid.
EffectInstance* NewEffectInstance() { return new (std::nothrow) EffectInstance(); }
void DeleteEffectInstance(EffectInstance* instance) { delete instance; }
vl::Generator& GeneratorOf(EffectInstance& instance) { return instance.generator; }

void RenderInstance(EffectInstance& instance, PF_ParamDef* params[], PF_LayerDef* output) {
    using namespace lattix;
    const vl::Frame frame = vl::MakeFrame(params, output);
    Shading sh;
    MakeShading(ReadSetup(params, output), &sh);
    if (sh.s.mode != kBubble && sh.s.mode != kShine && sh.s.mode != kToaster) {
        vl::ForEachPixel(frame, [&](int32_t, int32_t, vl::Pixel p, uint8_t* out) {
            Shade<kPassThrough, false>(sh, 0, 0, p, out);
        });
        return;
    }
    if (sh.s.web)
        RenderWebCells(instance.web, frame, sh);
    else
        RenderSquareCells(instance.square, frame, sh);
}
