// Entry point of the Windows program. We bring our own instead of the
// compiler's start-up code, which would cost a third of the size budget:
// msvcrt.dll initialises itself, but no static constructor runs, so nothing
// in the program may depend on one.
#include <windows.h>

#include "app/startup.h"

extern "C" void __stdcall entry(void)
{
    ExitProcess(static_cast<UINT>(run_program(GetModuleHandleA(nullptr))));
}
