// The stand-in's terminal: the progress window's one line, message boxes,
// the measuring of the status line, and reading typed lines. Everything
// goes to stderr, which is unbuffered: what is written is on the screen.
#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_path.h"

static bool on_terminal;  // stderr is a terminal (decided by init)
static bool window_shown;
static bool box_open;     // a message box waits for Enter: no redraw
static char window_title[256];
static char status_text[PATH_BUFFER];
static unsigned bar_percent;
static pthread_mutex_t terminal_lock = PTHREAD_MUTEX_INITIALIZER;

enum { BAR_WIDTH = 20, BAR_ROOM = BAR_WIDTH + 8, MIN_PATH_COLUMNS = 10 };

long convert(iconv_t* slot, const char* to, const char* from, const char* text, size_t n, char* out,
             size_t size)
{
    if (*slot == nullptr)
        *slot = iconv_open(to, from);
    iconv_t converter = *slot;
    if (converter == reinterpret_cast<iconv_t>(-1))
        return -1;
    char* in = const_cast<char*>(text);
    char* end = out;
    size_t left = size;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter, &in, &n, &end, &left) == static_cast<size_t>(-1) ||
        iconv(converter, nullptr, nullptr, &end, &left) == static_cast<size_t>(-1))
        return -1;
    return static_cast<long>(size - left);
}

// Converters between the terminal's character set and Shift-JIS, opened
// when first needed.
static iconv_t to_terminal;
static iconv_t from_terminal;

static int terminal_columns()
{
    struct winsize size;
    if (on_terminal && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// Columns left for the path after the bar and the percentage.
static int path_columns()
{
    int columns = terminal_columns() - BAR_ROOM - 1;
    return columns < MIN_PATH_COLUMNS ? MIN_PATH_COLUMNS : columns;
}

// Terminal columns of a Shift-JIS text: two for a two-byte character, one
// for anything else (half-width katakana included).
static int text_columns(const char* text, int limit, size_t* fitting)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    int columns = 0;
    size_t i = 0;
    while (p[i]) {
        bool two = ((p[i] >= 0x81 && p[i] <= 0x9F) || (p[i] >= 0xE0 && p[i] <= 0xFC)) && p[i + 1];
        int width = two ? 2 : 1;
        if (columns + width > limit)
            break;
        columns += width;
        i += two ? 2 : 1;
    }
    if (fitting)
        *fitting = i;
    return columns;
}

// Draws the window's one line; the caller holds terminal_lock.
static void draw_line()
{
    if (!on_terminal || !window_shown || box_open)
        return;
    unsigned percent = bar_percent > 100 ? 100 : bar_percent;
    char bar[BAR_WIDTH + 16];
    unsigned filled = percent * BAR_WIDTH / 100;
    bar[0] = '[';
    for (unsigned i = 0; i < BAR_WIDTH; ++i)
        bar[1 + i] = i < filled ? '#' : ' ';
    snprintf(bar + 1 + BAR_WIDTH, sizeof bar - 1 - BAR_WIDTH, "] %3u%% ", percent);
    fputs("\r\033[K", stderr);
    fputs(bar, stderr);
    // The status line shortens long paths itself; cut what still would not
    // fit, so that the line never wraps.
    size_t fitting = 0;
    text_columns(status_text, path_columns(), &fitting);
    char shown[PATH_BUFFER];
    memcpy(shown, status_text, fitting);
    shown[fitting] = '\0';
    terminal::put_text(shown);
}

static void wait_for_enter()
{
    int fd = open("/dev/tty", O_RDONLY | O_CLOEXEC);
    int from = fd >= 0 ? fd : STDIN_FILENO;
    char c;
    while (read(from, &c, 1) == 1 && c != '\n') {
    }
    if (fd >= 0)
        close(fd);
}

namespace terminal {

void init()
{
    setlocale(LC_CTYPE, "");
    on_terminal = isatty(STDERR_FILENO) == 1;
}

bool can_ask()
{
    return on_terminal && isatty(STDIN_FILENO) == 1;
}

void lock()
{
    pthread_mutex_lock(&terminal_lock);
}

void unlock()
{
    pthread_mutex_unlock(&terminal_lock);
}

void put_text(const char* text)
{
    size_t n = strlen(text);
    char converted[1024];
    long m = convert(&to_terminal, nl_langinfo(CODESET), "CP932", text, n, converted, sizeof converted);
    if (m >= 0)
        fwrite(converted, 1, static_cast<size_t>(m), stderr);
    else
        fwrite(text, 1, n, stderr);
}

void move_bar(unsigned percent)
{
    lock();
    bar_percent = percent;
    draw_line();
    unlock();
}

void close_window()
{
    lock();
    if (on_terminal && window_shown) {
        draw_line();
        fputs("\n", stderr);
    }
    window_shown = false;
    unlock();
}

LineResult read_line(char* buffer, size_t size, bool (*give_up)())
{
    char typed[1024];
    size_t n = 0;
    bool too_long = false;
    for (;;) {
        pollfd p = {STDIN_FILENO, POLLIN, 0};
        int ready = poll(&p, 1, 100);
        if (give_up())
            return LINE_CANCELLED;
        if (ready <= 0)
            continue;
        char c;
        if (read(STDIN_FILENO, &c, 1) != 1)
            return LINE_CANCELLED;
        if (c == '\n')
            break;
        if (n + 1 < sizeof typed)
            typed[n++] = c;
        else
            too_long = true;
    }
    if (n > 0 && typed[n - 1] == '\r')
        --n;
    long m = convert(&from_terminal, "CP932", nl_langinfo(CODESET), typed, n, buffer, size - 1);
    if (m < 0) {
        // Not in the terminal's character set: the bytes as they are.
        m = static_cast<long>(n);
        too_long |= n >= size;
        if (!too_long)
            memcpy(buffer, typed, n);
    }
    if (too_long)
        return LINE_TOO_LONG;
    buffer[m] = '\0';
    return LINE_TYPED;
}

}  // namespace terminal

namespace platform {

void message_box(WindowRef, const char* text, const char* caption, BoxIcon)
{
    terminal::lock();
    if (on_terminal)
        fputs("\r\033[K", stderr);
    terminal::put_text(caption ? caption : "Error");
    fputs(": ", stderr);
    terminal::put_text(text);
    if (!on_terminal) {
        fputs("\n", stderr);
        terminal::unlock();
        return;
    }
    fputs("  [Enter]", stderr);
    box_open = true;
    terminal::unlock();

    wait_for_enter();

    terminal::lock();
    box_open = false;
    draw_line();
    terminal::unlock();
}

void set_window_title(WindowRef, const char* text)
{
    terminal::lock();
    size_t n = strnlen(text, sizeof window_title - 1);
    memcpy(window_title, text, n);
    window_title[n] = '\0';
    terminal::unlock();
}

void show_window(WindowRef)
{
    terminal::lock();
    if (on_terminal && !window_shown) {
        terminal::put_text(window_title);
        fputs("\n", stderr);
    }
    window_shown = true;
    draw_line();
    terminal::unlock();
}

void set_status_text(WindowRef, const char* text)
{
    terminal::lock();
    size_t n = strnlen(text, PATH_BUFFER - 1);
    memcpy(status_text, text, n);
    status_text[n] = '\0';
    draw_line();
    terminal::unlock();
}

bool begin_measure(WindowRef status, int* limit)
{
    if (status == nullptr)
        return false;
    *limit = path_columns();
    return true;
}

int measure_text(WindowRef, const char* text)
{
    return text_columns(text, 0x7FFFFFFF, nullptr);
}

void end_measure(WindowRef) {}

}  // namespace platform
