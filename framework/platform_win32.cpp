// Windows: the attach handler that keeps the module handle (the About box and Help,
// in about_win32.cpp, find the library's resources and folder through it).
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

}  // namespace vl
