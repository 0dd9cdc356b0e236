// What the Windows files of the platform share among themselves.
#pragma once

#include <windows.h>

#include "platform/platform.h"

namespace win32 {

// The program's instance, kept for the window class and the dialog.
extern HINSTANCE instance;

inline HWND hwnd(WindowRef window)
{
    return static_cast<HWND>(window);
}

// Frees an item list that the shell handed out, with its task allocator.
void free_item_list(void* list);

}  // namespace win32
