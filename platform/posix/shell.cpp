// The shell on the stand-in: change notifications, shortcuts as desktop
// entries, and opening a file with the desktop's default program.
//
// Shortcuts are desktop entries (".desktop" files) that run
// `xdg-open file:///...` on the extracted file. The shell folders:
//   Start menu  $XDG_DATA_HOME/applications (~/.local/share/applications),
//               created when missing;
//   desktop     the user's desktop folder (`xdg-user-dir DESKTOP`, else
//               ~/Desktop), only when it exists;
//   Send To     $XDG_DATA_HOME/vornsfx/send-to, created when missing.
// A file name keeps the Shift-JIS bytes the program gives it, as extracted
// files do; the entry's texts are UTF-8, and its target is a file URL with
// every byte outside the plain ASCII ones percent-encoded.
//
// Linux has no shell to notify; with VORNSFX_TRACE_SHELL set the
// notifications are written to stderr, so that tests can see what the
// program announced.
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_path.h"
#include "platform/posix/ui.h"

namespace {

void trace(const char* event, const char* path)
{
    const char* on = getenv("VORNSFX_TRACE_SHELL");
    if (on && *on)
        fprintf(stderr, "shell: %s %s\n", event, path);
}

// `text`, then `more`, in a PATH_BUFFER; false when it does not fit.
bool set_path(char* buffer, const char* text, const char* more)
{
    return snprintf(buffer, PATH_BUFFER, "%s%s", text, more) < PATH_BUFFER;
}

bool is_folder(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates a folder with all its missing parents; true when it is there.
bool make_folders(char* path)
{
    for (char* p = path + 1;; ++p) {
        if (*p == '/' || *p == '\0') {
            char c = *p;
            *p = '\0';
            mkdir(path, 0755);
            *p = c;
            if (c == '\0')
                return is_folder(path);
        }
    }
}

// $XDG_DATA_HOME, or ~/.local/share, followed by `more`.
bool data_folder(char* buffer, const char* more)
{
    const char* data = getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return set_path(buffer, data, more);
    const char* home = getenv("HOME");
    char local[PATH_BUFFER];
    return home && home[0] == '/' && set_path(local, home, "/.local/share") &&
           set_path(buffer, local, more);
}

bool desktop_folder(char* buffer)
{
    size_t n = 0;
    if (FILE* p = popen("xdg-user-dir DESKTOP 2>/dev/null", "r")) {
        n = fread(buffer, 1, PATH_BUFFER - 1, p);
        pclose(p);
    }
    buffer[n] = '\0';
    if (char* end = static_cast<char*>(memchr(buffer, '\n', n)))
        *end = '\0';
    const char* home = getenv("HOME");
    if (buffer[0] != '/' && !(home && home[0] == '/' && set_path(buffer, home, "/Desktop")))
        return false;
    return is_folder(buffer);
}

// Writes `text` as a desktop entry's string value: no line breaks or other
// control characters can end the line early.
void put_value(FILE* f, const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        fprintf(f, "%c", *p < 0x20 ? ' ' : *p);
}

}  // namespace

namespace platform {

void notify_folder_created(const char* path)
{
    trace("mkdir", path);
}

void notify_file_created(const char* path)
{
    trace("create", path);
}

const char SHORTCUT_SUFFIX[] = ".desktop";

bool shell_folder(WindowRef, ShellFolder folder, char* buffer)
{
    if (folder == SHELL_DESKTOP)
        return desktop_folder(buffer);
    return data_folder(buffer, folder == SHELL_START_MENU ? "/applications" : "/vornsfx/send-to") &&
           make_folders(buffer);
}

void save_shortcut(const char* path, const char* target, const char* working_folder)
{
    char file[PATH_MAX], to[PATH_MAX], work[PATH_MAX];
    if (!to_posix_path(path, file, sizeof file) || !to_posix_path(target, to, sizeof to) ||
        !to_posix_path(working_folder, work, sizeof work) || to[0] != '/')
        return;
    FILE* f = fopen(file, "w");
    if (f == nullptr)
        return;
    // The name shown is the file's name without the suffix, in UTF-8.
    const char* base = file;
    for (const char* p = file; *p; ++p)
        if (*p == '/')
            base = p + 1;
    char name[PATH_BUFFER];
    snprintf(name, sizeof name, "%.*s", static_cast<int>(strlen(base) - (sizeof SHORTCUT_SUFFIX - 1)), base);
    char utf8[4 * PATH_BUFFER];
    fputs("[Desktop Entry]\nType=Application\nName=", f);
    put_value(f, from_code_page(name, utf8, sizeof utf8) ? utf8 : name);
    fputs("\nExec=xdg-open file://", f);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(to); *p; ++p) {
        bool as_is = memchr("/-._~", *p, 5) || ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'z') ||
                    (*p >= '0' && *p <= '9');
        fprintf(f, as_is ? "%c" : "%%%%%02X", *p);  // a % of the Exec line is written twice
    }
    // The working folder can only be named as it is: when it is plain ASCII.
    bool plain = true;
    for (const char* p = work; *p; ++p)
        plain &= *p >= 0x20 && *p < 0x7F;
    if (plain)
        fprintf(f, "\nPath=%s", work);
    fputs("\n", f);
    fclose(f);
    // A desktop treats only an executable entry as one to trust.
    chmod(file, 0755);
}

void open_with_shell(WindowRef, const char* path)
{
    char file[PATH_MAX];
    if (!to_posix_path(path, file, sizeof file))
        return;
    char program[] = "xdg-open";
    char* argv[] = {program, file, nullptr};
    // vfork: we go on only once the child runs xdg-open, by then in a
    // session of its own. Ending first could hang up the child while it is
    // still in ours (a terminal's hang-up reaches a session's processes).
    if (vfork() != 0)
        return;
    // The child: a program of its own, in its own session, with no signal
    // blocked and nothing of ours on its standard streams.
    setsid();
    pthread_sigmask(SIG_UNBLOCK, &mouse_signals, nullptr);
    for (int fd = 0; fd < 3; ++fd) {
        close(fd);
        open("/dev/null", fd ? O_WRONLY : O_RDONLY);
    }
    execvp(program, argv);
    _exit(127);
}

}  // namespace platform
