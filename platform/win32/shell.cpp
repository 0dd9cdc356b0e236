// The shell's side of the follow-ups: its special folders, shell links
// saved through COM, and opening a file with its default program.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/win32/win32.h"

namespace {

// The special folders, in the order of platform::ShellFolder.
const int FOLDER_IDS[] = {CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_SENDTO};

}  // namespace

namespace win32 {

void free_item_list(void* list)
{
    IMalloc* allocator;
    if (SUCCEEDED(SHGetMalloc(&allocator))) {
        allocator->Free(list);
        allocator->Release();
    }
}

}  // namespace win32

namespace platform {

const char SHORTCUT_SUFFIX[] = ".lnk";

bool shell_folder(WindowRef owner, ShellFolder folder, char* buffer)
{
    LPITEMIDLIST list = nullptr;
    HWND window = win32::hwnd(owner);
    HRESULT found = SHGetSpecialFolderLocation(window, FOLDER_IDS[folder], &list);
    // Without an all-users Start menu, the user's own.
    if (FAILED(found) && folder == SHELL_START_MENU)
        found = SHGetSpecialFolderLocation(window, CSIDL_PROGRAMS, &list);
    if (FAILED(found))
        return false;
    buffer[0] = '\0';
    BOOL located = SHGetPathFromIDListA(list, buffer);
    win32::free_item_list(list);
    return located && buffer[0] != '\0';
}

void save_shortcut(const char* path, const char* target, const char* working_folder)
{
    if (FAILED(CoInitialize(nullptr)))
        return;
    IShellLinkA* link;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IShellLinkA, reinterpret_cast<void**>(&link)))) {
        IPersistFile* file;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            link->SetPath(target);
            link->SetIconLocation(target, 0);
            link->SetWorkingDirectory(working_folder);
            WCHAR wide[PATH_BUFFER];
            if (MultiByteToWideChar(CP_ACP, 0, path, -1, wide, PATH_BUFFER) > 0)
                file->Save(wide, TRUE);
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
}

void open_with_shell(WindowRef owner, const char* path)
{
    ShellExecuteA(win32::hwnd(owner), nullptr, path, nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace platform
