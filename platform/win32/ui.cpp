// The Windows user interface: the progress window with its status line,
// progress bar and abort button, the message loop, message boxes and the
// measuring of the status line's text.
//
// The window procedure only dispatches: every message of the run goes to a
// handler of the portable start-up code, which holds the logic. Texts are
// ANSI strings in the system code page (Shift-JIS), so the source carries
// them as escaped bytes with the Japanese beside them in a comment.
#include <windows.h>
#include <commctrl.h>
#include <string.h>

#include "app/sfx_app.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "platform/win32/win32.h"
#include "res/resource.h"

namespace {

using win32::hwnd;
using win32::instance;

const char CLASS_NAME[] = "VORNSFXCLASS";
const char ABORT_LABEL[] = "\x92\x86\x8e\x7e";  // 中止 (Abort)

// The progress window and its controls, in client pixels.
enum {
    WINDOW_WIDTH = 220,
    WINDOW_HEIGHT = 100,
    WINDOW_LEFT_OF_CURSOR = 110,
    WINDOW_BELOW_CURSOR = 32,
};

SfxApp* the_app;  // set when the progress window is created

// The status control's device context while a text is being measured.
HDC measure_dc;
HGDIOBJ measure_old_font;

HWND create_child(HWND parent, const char* class_name, const char* text, DWORD style,
                  int x, int y, int width, int height, int id)
{
    return CreateWindowExA(0, class_name, text, WS_CHILD | WS_VISIBLE | style, x, y, width,
                           height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           instance, nullptr);
}

void set_gui_font(HWND control)
{
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
                 0);
}

LRESULT CALLBACK progress_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE:
        the_app = static_cast<SfxApp*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_CLOSE:
        on_close(the_app);
        return 0;
    case WM_COMMAND:
        on_command(the_app, LOWORD(wparam));
        return 0;
    case SFXM_START:
        on_start(the_app);
        return 0;
    case SFXM_SHOW_NAME:
        on_show_name(the_app, reinterpret_cast<const char*>(lparam));
        return 0;
    case SFXM_FINISHED:
        on_finished(the_app);
        return 0;
    case SFXM_ABORTED:
        on_aborted(the_app);
        return 0;
    default:
        return DefWindowProcA(window, message, wparam, lparam);
    }
}

}  // namespace

HINSTANCE win32::instance;

namespace platform {

bool init_ui(void* program_instance)
{
    instance = static_cast<HINSTANCE>(program_instance);
    InitCommonControls();

    WNDCLASSEXA window_class;
    memset(&window_class, 0, sizeof window_class);
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = progress_window_proc;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = CLASS_NAME;
    return RegisterClassExA(&window_class) != 0;
}

bool create_progress_window(SfxApp* app)
{
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);

    HWND window = CreateWindowExA(0, CLASS_NAME, DEFAULT_TITLE, WS_POPUPWINDOW | WS_DLGFRAME,
                                  cursor.x - WINDOW_LEFT_OF_CURSOR, cursor.y + WINDOW_BELOW_CURSOR,
                                  WINDOW_WIDTH, WINDOW_HEIGHT, nullptr, nullptr, instance, app);
    app->window = window;
    if (window == nullptr)
        return false;

    HWND status = create_child(window, "STATIC", nullptr, 0, 7, 5, 200, 15, 0);
    app->status_text = status;
    if (status == nullptr)
        return false;
    set_gui_font(status);

    HWND bar = create_child(window, PROGRESS_CLASSA, nullptr, PBS_SMOOTH, 7, 23, 200, 20, 0);
    progress_bar = bar;
    if (bar == nullptr)
        return false;

    HWND abort = create_child(window, "BUTTON", ABORT_LABEL, BS_PUSHBUTTON, 65, 50, 88, 19,
                              IDC_ABORT);
    app->abort_button = abort;
    if (abort == nullptr)
        return false;
    set_gui_font(abort);

    ShowWindow(window, SW_HIDE);
    UpdateWindow(window);
    return true;
}

int run_message_loop()
{
    MSG message;
    for (;;) {
        BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0)
            return static_cast<int>(message.wParam);  // WM_QUIT
        if (got == -1)
            return 0;  // no queue to read: nothing more can happen
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void post_message(WindowRef window, unsigned message)
{
    PostMessageA(hwnd(window), message, 0, 0);
}

void send_message(WindowRef window, unsigned message, const void* argument)
{
    SendMessageA(hwnd(window), message, 0, reinterpret_cast<LPARAM>(argument));
}

void set_progress(WindowRef bar, unsigned percent)
{
    SendMessageA(hwnd(bar), PBM_SETPOS, percent, 0);
}

void message_box(WindowRef owner, const char* text, const char* caption, BoxIcon icon)
{
    MessageBoxA(hwnd(owner), text, caption,
                MB_OK | (icon == BOX_ERROR ? MB_ICONERROR : MB_ICONWARNING));
}

void set_window_title(WindowRef window, const char* text)
{
    SetWindowTextA(hwnd(window), text);
}

void show_window(WindowRef window)
{
    ShowWindow(hwnd(window), SW_SHOW);
}

void destroy_window(WindowRef window)
{
    DestroyWindow(hwnd(window));
}

void set_status_text(WindowRef status, const char* text)
{
    SetWindowTextA(hwnd(status), text);
}

bool begin_measure(WindowRef status, int* limit)
{
    measure_dc = GetDC(hwnd(status));
    if (measure_dc == nullptr)
        return false;
    measure_old_font = SelectObject(measure_dc, GetStockObject(DEFAULT_GUI_FONT));
    RECT client = {0, 0, 0, 0};
    GetClientRect(hwnd(status), &client);
    *limit = client.right - client.left;
    return true;
}

int measure_text(WindowRef, const char* text)
{
    SIZE size;
    if (!GetTextExtentPoint32A(measure_dc, text, static_cast<int>(strlen(text)), &size))
        return -1;
    return size.cx;
}

void end_measure(WindowRef status)
{
    SelectObject(measure_dc, measure_old_font);
    ReleaseDC(hwnd(status), measure_dc);
    measure_dc = nullptr;
}

}  // namespace platform
