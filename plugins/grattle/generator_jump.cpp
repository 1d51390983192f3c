// "Noise Creator", "Brightness Grain" and "Noisy Painting" draw twice per channel drawn
// (all three with "Colored" on, red alone with it off) at every visited pixel.
#include "effect.h"
#include "frame.h"

namespace {
constexpr int16_t kLastDrawingMode = 2;  // modes 0 to 2 draw
constexpr int kColoredParam = 7;
}

vl::GeneratorJump GeneratorJumpOf(PF_ParamDef* params[], PF_LayerDef* output) {
    const int16_t mode = vl::ModeIndex(params[1]);
    if (mode < 0 || mode > kLastDrawingMode) return {};
    const bool colored = static_cast<int16_t>(params[kColoredParam]->u.bd.value) != 0;
    return vl::JumpOf((colored ? 6 : 2) * vl::VisitedPixels(output));
}
