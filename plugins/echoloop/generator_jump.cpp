// No mode of this effect draws random numbers.
#include "effect.h"

vl::GeneratorJump GeneratorJumpOf(PF_ParamDef*[], PF_LayerDef*) { return {}; }
