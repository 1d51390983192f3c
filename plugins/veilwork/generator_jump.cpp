// "Erode En/Decryption" and the two "Cross" modes reseed with Key8 at every pixel and draw
// once: a frame with a pixel leaves the generator one draw past that seed.
#include "effect.h"
#include "frame.h"
#include "vlmath.h"

namespace {
constexpr int16_t kFirstSeededMode = 10, kLastSeededMode = 12;
constexpr int kKey8Param = 9;
}

vl::GeneratorJump GeneratorJumpOf(PF_ParamDef* params[], PF_LayerDef* output) {
    const int16_t mode = vl::ModeIndex(params[1]);
    if (mode < kFirstSeededMode || mode > kLastSeededMode || vl::VisitedPixels(output) == 0) return {};
    const uint32_t key8 = static_cast<uint32_t>(vl::ToInt(static_cast<float>(params[kKey8Param]->u.fs_d.value)));
    return vl::SeedJump(key8).Then(vl::JumpOf(1));
}
