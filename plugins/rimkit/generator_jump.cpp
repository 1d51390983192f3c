// "Grainy Edge" draws twice per visited pixel; no other mode draws.
#include "effect.h"
#include "frame.h"

namespace {
constexpr int16_t kGrainyEdge = 9;
}

vl::GeneratorJump GeneratorJumpOf(PF_ParamDef* params[], PF_LayerDef* output) {
    if (vl::ModeIndex(params[1]) != kGrainyEdge) return {};
    return vl::JumpOf(2 * vl::VisitedPixels(output));
}
