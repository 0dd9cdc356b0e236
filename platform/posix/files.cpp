// The stand-in's file system: how a Windows-style path reaches POSIX.
//
// The system composes paths the Windows way ("C:\Program Files\App", the
// current directory followed by `\`), and entry paths may hold Shift-JIS
// characters whose second byte is 0x5C. Every path goes through
// to_posix_path, the one place that maps such a path:
//   - a drive prefix "X:" stands for the drive's root: the folder
//     $VORNSFX_DRIVES/x when that variable is set (as a test sandbox does),
//     otherwise the POSIX root;
//   - every `\` outside a two-byte character becomes `/`; a 0x5C that ends a
//     two-byte character stays a byte of the name.
// The way back, in current_directory: inside a drive folder of
// $VORNSFX_DRIVES the current directory is given as "X:\...".
#include <errno.h>
#include <iconv.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "extract/paths.h"
#include "platform/platform.h"
#include "platform/posix/posix_path.h"

bool to_posix_path(const char* path, char* out, size_t size)
{
    size_t used = 0;
    unsigned char first = static_cast<unsigned char>(path[0]);
    bool drive = ((first | 0x20) >= 'a' && (first | 0x20) <= 'z') && path[1] == ':';
    if (drive) {
        const char* drives = getenv("VORNSFX_DRIVES");
        if (drives && *drives) {
            int n = snprintf(out, size, "%s/%c", drives, first | 0x20);
            if (n < 0 || static_cast<size_t>(n) >= size)
                return false;
            used = static_cast<size_t>(n);
        }
        path += 2;
        if (*path != '\\' && *path != '/') {
            if (used + 1 >= size)
                return false;
            out[used++] = '/';
        }
    }
    size_t n = strlen(path);
    if (used + n >= size)
        return false;
    memcpy(out + used, path, n + 1);
    backslashes_to_slashes(out + used, n);
    if (out[0] == '\0') {
        // "C:" alone names the drive's root; an empty path names nothing.
        if (!drive)
            return false;
        if (size < 2)
            return false;
        out[0] = '/';
        out[1] = '\0';
    }
    return true;
}

static iconv_t to_utf8;

bool from_code_page(const char* text, char* out, size_t size)
{
    long n = convert(&to_utf8, "UTF-8", "CP932", text, strlen(text), out, size - 1);
    out[n < 0 ? 0 : n] = '\0';
    return n >= 0;
}

namespace platform {

bool own_path(char* buffer)
{
    ssize_t n = readlink("/proc/self/exe", buffer, PATH_BUFFER);
    if (n <= 0 || n >= PATH_BUFFER)
        return false;
    buffer[n] = '\0';
    return true;
}

// Inside a drive folder of $VORNSFX_DRIVES the current directory reads the
// Windows way, "C:\Work"; anywhere else it is the POSIX path.
bool current_directory(char* buffer)
{
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
        return false;
    const char* drives = getenv("VORNSFX_DRIVES");
    size_t d = drives ? strlen(drives) : 0;
    const char* rest = cwd + d + 2;
    // A shorter cwd differs from drives at its terminator, so memcmp will do.
    if (d > 0 && d < sizeof cwd - 2 && memcmp(cwd, drives, d) == 0 && cwd[d] == '/' && cwd[d + 1] >= 'a' &&
        cwd[d + 1] <= 'z' && (*rest == '/' || *rest == '\0')) {
        size_t n = strlen(rest);
        if (2 + (n ? n : 1) >= PATH_BUFFER)
            return false;
        buffer[0] = static_cast<char>(cwd[d + 1] - 'a' + 'A');
        buffer[1] = ':';
        strcpy(buffer + 2, n ? rest : "/");
        for (char* c = buffer + 2; *c; ++c)
            if (*c == '/')
                *c = '\\';
        return true;
    }
    if (strlen(cwd) >= PATH_BUFFER)
        return false;
    strcpy(buffer, cwd);
    return true;
}

bool windows_directory(char* buffer)
{
    strcpy(buffer, "C:\\WINDOWS");
    return true;
}

bool enter_folder(const char* path)
{
    char mapped[PATH_MAX];
    return to_posix_path(path, mapped, sizeof mapped) && chdir(mapped) == 0;
}

bool create_folder(const char* path)
{
    char mapped[PATH_MAX];
    return to_posix_path(path, mapped, sizeof mapped) && mkdir(mapped, 0777) == 0;
}

PathKind path_kind(const char* path)
{
    char mapped[PATH_MAX];
    struct stat st;
    if (!to_posix_path(path, mapped, sizeof mapped) || stat(mapped, &st) != 0)
        return PATH_MISSING;
    return S_ISDIR(st.st_mode) ? PATH_FOLDER : PATH_FILE;
}

FILE* open_file(const char* path, const char* mode)
{
    char mapped[PATH_MAX];
    if (!to_posix_path(path, mapped, sizeof mapped))
        return nullptr;
    return fopen(mapped, mode);
}

void delete_file(const char* path)
{
    char mapped[PATH_MAX];
    if (to_posix_path(path, mapped, sizeof mapped))
        unlink(mapped);
}

bool set_file_time(const char* path, int32_t time)
{
    char mapped[PATH_MAX];
    if (!to_posix_path(path, mapped, sizeof mapped))
        return false;
    struct timeval times[2] = {{time, 0}, {time, 0}};
    return utimes(mapped, times) == 0;
}

long timezone_offset()
{
    tzset();
    // The C library's own name of `timezone`, which is its weak alias: the
    // alias would bring both names into the dynamic symbol table.
    return __timezone;
}

struct ThreadStart {
    ThreadBody body;
    void* argument;
};

static void* thread_main(void* start)
{
    ThreadStart s = *static_cast<ThreadStart*>(start);
    free(start);
    s.body(s.argument);
    return nullptr;
}

bool start_thread(ThreadBody body, void* argument)
{
    ThreadStart* start = static_cast<ThreadStart*>(malloc(sizeof(ThreadStart)));
    if (start == nullptr)
        return false;
    start->body = body;
    start->argument = argument;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, thread_main, start) != 0) {
        free(start);
        return false;
    }
    pthread_detach(thread);
    return true;
}

void exit_process(int status)
{
    exit(status);
}

}  // namespace platform
