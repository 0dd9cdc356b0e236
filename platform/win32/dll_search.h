// The DLL search of the Windows program, restricted to the system folder.
//
// A self-extracting file is run from the folder it was downloaded into, and
// Windows looks for a DLL in the program's own folder first. The DLLs the
// program imports are found before the entry point runs, among the system's
// known DLLs or, for the common controls, through the manifest; but the ones
// loaded later on demand (by the visual styles, the folder browser, the
// shell link) would be taken from beside the program. After this call they
// come from the system folder only.
//
// SetDefaultDllDirectories is missing on systems older than Windows 8
// without its update, so it is looked up; where it is missing,
// SetDllDirectoryA("") at least takes the current folder out of the search.
#pragma once

#include <windows.h>

inline void restrict_dll_search()
{
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    SetDefaultDllDirectoriesFn set_default = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "SetDefaultDllDirectories")));
    if (set_default == nullptr || !set_default(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryA("");
}
