// Platforms without Win32: no module handle and no About box to show.
#include "platform.h"

namespace vl {

void* ModuleHandle() { return nullptr; }

PF_Err About(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) { return PF_Err_NONE; }

}  // namespace vl
