// The one seam between the self-extractor and the operating system.
//
// Everything in app/, extract/ and decode/ reaches the system only through
// these operations. platform/win32/ implements them with the Windows API and
// the C runtime of msvcrt.dll; platform/posix/ is our stand-in on Linux, with
// a thread, a message queue and a terminal for the window.
//
// Paths handed to the seam are ANSI byte strings in the system code page
// (Shift-JIS) and may use `\` or `/` as separators; the platform decides how
// they reach its file system. Buffers of PATH_BUFFER bytes hold at most 259
// bytes and a terminator.
#pragma once

#include <stdint.h>
#include <stdio.h>

struct SfxApp;

// A window of the run: the progress window or one of its controls.
typedef void* WindowRef;

enum { PATH_BUFFER = 260 };

namespace platform {

// ---- The program and its folders --------------------------------------

// Full path of the running program's own file. False when there is none or
// it does not fit in PATH_BUFFER bytes.
bool own_path(char* buffer);

// The current and the Windows directory, as the system spells them, without
// an added trailing separator. False when the text does not fit.
bool current_directory(char* buffer);
bool windows_directory(char* buffer);

// Makes a folder the current directory.
bool enter_folder(const char* path);

// Creates one folder (its parent must exist).
bool create_folder(const char* path);

enum PathKind { PATH_MISSING, PATH_FILE, PATH_FOLDER };
PathKind path_kind(const char* path);

// ---- Files ----------------------------------------------------------------

FILE* open_file(const char* path, const char* mode);
// Deletes a file; the result is of no interest to the system.
void delete_file(const char* path);
// Sets access and modification time, in seconds since 1970-01-01 UTC.
bool set_file_time(const char* path, int32_t time);

// Tells the shell that a folder or a file was created.
void notify_folder_created(const char* path);
void notify_file_created(const char* path);

// UTC minus local standard time, in seconds, freshly read from the
// environment's time-zone setting.
long timezone_offset();

// ---- Threads and messages -------------------------------------------------

typedef void (*ThreadBody)(void* argument);
bool start_thread(ThreadBody body, void* argument);

// A message of the run to a window: `post` queues it and returns, `send`
// waits until the window's thread has handled it.
void post_message(WindowRef window, unsigned message);
void send_message(WindowRef window, unsigned message, const void* argument);

// Moves the progress bar to a percentage (a synchronous send).
void set_progress(WindowRef bar, unsigned percent);

// ---- The user interface ---------------------------------------------------

enum BoxIcon { BOX_WARNING, BOX_ERROR };
// A modal message box with one OK button. A null caption leaves the system's
// default caption.
void message_box(WindowRef owner, const char* text, const char* caption, BoxIcon icon);

// Keeps the instance, initialises the common controls and registers the
// window class. False when the class cannot be registered.
bool init_ui(void* instance);

// Creates the hidden progress window with its status line, progress bar and
// abort button, stores them in the application object and in `progress_bar`.
bool create_progress_window(SfxApp* app);

// Runs the message loop until the progress window is gone; the result is the
// exit code of the quit message.
int run_message_loop();

void set_window_title(WindowRef window, const char* text);
void show_window(WindowRef window);
void destroy_window(WindowRef window);

void set_status_text(WindowRef status, const char* text);

// Measuring texts as the status line will draw them, in the platform's own
// unit (pixels on Windows, columns on a terminal). begin_measure gives the
// width that fits and is false when nothing can be measured; measure_text is
// negative when a measurement fails; end_measure releases what begin took.
bool begin_measure(WindowRef status, int* limit);
int measure_text(WindowRef status, const char* text);
void end_measure(WindowRef status);

// Shows the options dialog modally; 0 when the run may proceed.
int run_options_dialog(SfxApp* app);

// ---- The shell ------------------------------------------------------------

// The folders that shortcuts go to, in the order of the dialog's boxes.
enum ShellFolder { SHELL_START_MENU, SHELL_DESKTOP, SHELL_SEND_TO };

// The folder's path; false when the shell cannot locate it.
bool shell_folder(WindowRef owner, ShellFolder folder, char* buffer);

// The file-name suffix of a shortcut file, with its dot.
extern const char SHORTCUT_SUFFIX[];

// Saves a shortcut file at `path` that opens `target`, started in
// `working_folder`. Failures are silent.
void save_shortcut(const char* path, const char* target, const char* working_folder);

// Opens a file with its default program, without waiting for it. Failures
// are silent.
void open_with_shell(WindowRef owner, const char* path);

// Ends the process at once with the given status.
[[noreturn]] void exit_process(int status);

}  // namespace platform
