// The seam between the portable framework and the operating system: the module
// handle kept at library attach, and the About box.
#pragma once

#include "host_api.h"

namespace vl {

// The library's own module handle (null where the platform has none).
void* ModuleHandle();

// Shows the About box; harmless where there is no user interface.
PF_Err About(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// The deliverable's own file name ("VLTinter.AEX"), used to find the manual beside it.
extern const char kHelpFileName[];

}  // namespace vl
