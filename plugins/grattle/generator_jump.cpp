// "Grattle": what a frame does to the generator: the random modes' draws at every
// visited pixel.
#include "effect.h"
#include "frame.h"
#include "grattle.h"

vl::GeneratorJump GeneratorJumpOf(PF_ParamDef* params[], PF_LayerDef* output) {
    const grattle::Setup s = grattle::ReadSetup(params, output);
    const int draws = grattle::DrawsPerPixel(s.mode, s.colored);
    return vl::JumpOf(static_cast<uint64_t>(draws) * vl::VisitedPixels(output));
}
