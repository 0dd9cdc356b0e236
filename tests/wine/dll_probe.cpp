// Loads DLLs by name, as a system component loads one on demand, and prints
// the file each was loaded from, one line each (or "not loaded"). With
// --guarded it first restricts the search as vornsfx.exe's entry point does.
//
//   dll_probe [--guarded] NAME...
#include <stdio.h>
#include <string.h>

#include "platform/win32/dll_search.h"

int main(int argc, char** argv)
{
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "--guarded") == 0) {
        restrict_dll_search();
        first = 2;
    }
    for (int i = first; i < argc; ++i) {
        HMODULE module = LoadLibraryA(argv[i]);
        char path[MAX_PATH] = "not loaded";
        if (module != nullptr)
            GetModuleFileNameA(module, path, MAX_PATH);
        printf("%s %s\n", argv[i], path);
    }
    return 0;
}
