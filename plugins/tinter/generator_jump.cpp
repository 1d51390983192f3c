// "Greyscale" draws twice per visited pixel; no other mode draws.
#include "effect.h"
#include "frame.h"
#include "tinter.h"

vl::GeneratorJump GeneratorJumpOf(PF_ParamDef* params[], PF_LayerDef* output) {
    if (tinter::ModeOf(params) != tinter::kGreyscale) return {};
    return vl::JumpOf(2 * vl::VisitedPixels(output));
}
