// "Grainy Edge" draws twice per visited pixel; no other mode draws.
#include "effect.h"
#include "frame.h"
#include "rimkit.h"

vl::GeneratorJump GeneratorJumpOf(PF_ParamDef* params[], PF_LayerDef* output) {
    if (vl::ModeIndex(params[rimkit::kEffect]) != rimkit::kGrainy) return {};
    return vl::JumpOf(2 * vl::VisitedPixels(output));
}
