// The program's folders and files on Windows: the kernel, the shell's change
// notifications and the C runtime of msvcrt.dll.
#include <windows.h>
#include <shlobj.h>
#include <process.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>
#include <time.h>

#include "platform/platform.h"

namespace platform {

bool own_path(char* buffer)
{
    // A zero result is failure; a result equal to PATH_BUFFER means the path was cut off, so only
    // a smaller count means the whole path fit.
    DWORD n = GetModuleFileNameA(nullptr, buffer, PATH_BUFFER);
    return n > 0 && n < PATH_BUFFER;
}

bool current_directory(char* buffer)
{
    // When the buffer is too small the call returns the size it would need, counting the
    // terminator, so any count of PATH_BUFFER or more rejects it.
    DWORD n = GetCurrentDirectoryA(PATH_BUFFER, buffer);
    return n > 0 && n < PATH_BUFFER;
}

bool windows_directory(char* buffer)
{
    UINT n = GetWindowsDirectoryA(buffer, PATH_BUFFER);
    return n > 0 && n < PATH_BUFFER;
}

bool enter_folder(const char* path)
{
    return SetCurrentDirectoryA(path) != 0;
}

bool create_folder(const char* path)
{
    return CreateDirectoryA(path, nullptr) != 0;
}

PathKind path_kind(const char* path)
{
    struct _stat st;
    if (_stat(path, &st) != 0)
        return PATH_MISSING;
    return (st.st_mode & _S_IFDIR) ? PATH_FOLDER : PATH_FILE;
}

FILE* open_file(const char* path, const char* mode)
{
    return fopen(path, mode);
}

void delete_file(const char* path)
{
    _unlink(path);
}

bool set_file_time(const char* path, int32_t time)
{
    struct _utimbuf times;
    // Access and modification times both get the same value.
    times.actime = time;
    times.modtime = time;
    return _utime(path, &times) == 0;
}

void notify_folder_created(const char* path)
{
    SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHA, path, nullptr);
}

void notify_file_created(const char* path)
{
    SHChangeNotify(SHCNE_CREATE, SHCNF_PATHA, path, nullptr);
}

long timezone_offset()
{
    // _tzset refreshes _timezone from the TZ variable or the system setting first; the result is
    // seconds west of UTC, so UTC+9 gives -32400.
    _tzset();
    return _timezone;
}

bool start_thread(ThreadBody body, void* argument)
{
    // _beginthread signals failure with -1, not zero.
    return _beginthread(body, 0, argument) != static_cast<uintptr_t>(-1);
}

void exit_process(int status)
{
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
