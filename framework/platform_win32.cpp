// Windows: the attach handler that keeps the module handle (the About box and Help
// find the library's resources and folder through it) and the About box.
#include <windows.h>

#include "platform.h"

namespace {
HINSTANCE g_module = nullptr;
}  // namespace

// Called by the runtime's start-up code on attach and detach, for the process and
// for each thread: only the process attach matters.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

namespace vl {

void* ModuleHandle() { return g_module; }

// The About box is not built yet: the command is answered without effect.
PF_Err About(PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*) { return PF_Err_NONE; }

}  // namespace vl
