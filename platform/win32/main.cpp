// Entry point of the Windows program. We bring our own instead of the
// compiler's start-up code, which would cost a third of the size budget:
// msvcrt.dll initialises itself, but no static constructor runs, so nothing
// in the program may depend on one.
#include <windows.h>

#include "app/startup.h"
#include "platform/win32/dll_search.h"

extern "C" void __stdcall entry(void)
{
    // First of all: no DLL from the folder we were started from.
    restrict_dll_search();
    ExitProcess(static_cast<UINT>(run_program(GetModuleHandleA(nullptr))));
}
