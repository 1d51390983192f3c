// "Erode En/Decryption" and the two "Cross" modes reseed with Key8 at every pixel and draw
// once: a frame with a pixel leaves the generator one draw past that seed.
#include "effect.h"
#include "frame.h"
#include "veilwork.h"
#include "vlmath.h"

vl::GeneratorJump GeneratorJumpOf(PF_ParamDef* params[], PF_LayerDef* output) {
    using namespace veilwork;
    if (!IsSeeded(ModeOf(params)) || vl::VisitedPixels(output) == 0) return {};
    return vl::SeedJump(static_cast<uint32_t>(KeyOf(params, kKey8))).Then(vl::JumpOf(1));
}
