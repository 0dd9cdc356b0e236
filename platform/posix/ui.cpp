// The stand-in's user interface: the progress window on a terminal, driven by
// a real message queue between the user-interface thread and the worker.
//
// The queue behaves like a Windows thread's message queue as far as the run
// needs it: post_message queues and returns; send_message (and set_progress,
// the progress bar's PBM_SETPOS) queues and waits until the user-interface
// thread has handled the message inside run_message_loop. Posted messages
// live in a small static pool, sent ones on the sender's stack. Once the
// loop has ended, or the window is gone, a send returns at once unhandled,
// as a send to a destroyed window does on Windows.
//
// The window objects are four small static structures; WindowRef points at
// them. progress_window_proc handles the same messages as the Windows
// procedure and dispatches to the on_ handlers of the application.
//
// Signals take the place of the mouse: SIGINT (Ctrl-C) is the abort button,
// SIGTERM and SIGHUP the caption's close button. main blocks them before
// anything else happens, so every thread inherits the mask and one that
// comes early waits. A sigwait thread takes them and hands them to the
// loop, which turns them into WM_COMMAND(IDC_ABORT) and WM_CLOSE on the
// user-interface thread.
//
// What the window looks like on the terminal is terminal.cpp's business; the
// options dialog's questions are in dialog.cpp.
//
// Test knobs, read here and nowhere else, so that tests can stop a run at a
// known point through the real signal path:
//   VORNSFX_TEST_ABORT_AFTER=N  raise SIGINT once the progress bar has moved
//                               N times (as if Ctrl-C were pressed then);
//   VORNSFX_TEST_CLOSE_AFTER=N  the same with SIGTERM (closing the window).
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "app/startup.h"
#include "platform/platform.h"
#include "platform/posix/terminal.h"
#include "platform/posix/ui.h"

// Message numbers as Windows has them, so that the procedure below reads
// like its Windows twin.
enum : unsigned {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_CLOSE = 0x0010,
    WM_COMMAND = 0x0111,
    PBM_SETPOS = 0x0402,
};

enum WindowKind { PROGRESS_WINDOW, STATUS_LINE, PROGRESS_BAR, ABORT_BUTTON, WINDOW_COUNT };

struct StandinWindow {
    WindowKind kind;
    bool alive;
};

static StandinWindow windows[WINDOW_COUNT];
static SfxApp* the_app;  // set on WM_CREATE

// ---- The message queue ------------------------------------------------------

struct Message {
    Message* next;
    StandinWindow* window;  // null: a free slot of the post pool
    unsigned id;
    uintptr_t wparam;
    const void* argument;
    bool sent;     // a sender waits until `handled`
    bool handled;
};

// Everything below is guarded by `queue_lock`. The loop waits on `arrived`;
// senders and the knobs wait on `answered`.
static pthread_mutex_t queue_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t arrived = PTHREAD_COND_INITIALIZER;
static pthread_cond_t answered = PTHREAD_COND_INITIALIZER;
static Message* queue_head;
static Message* queue_tail;
static Message post_pool[8];
static bool quitting;         // the quit message is due
static int quit_code;
static bool loop_ended;       // sends return unhandled from now on
static unsigned abort_requests;  // SIGINTs not yet delivered
static unsigned close_requests;  // SIGTERMs and SIGHUPs not yet delivered
static unsigned signals_taken;
static pthread_t ui_thread;
static bool ui_thread_known;

// Test knobs: signal to raise after `signal_after` progress updates.
static int knob_signal;
static long signal_after;
static pthread_t signal_taker;  // the thread that sigwaits
static long progress_updates;

static void enqueue(Message* m)
{
    m->next = nullptr;
    if (queue_tail)
        queue_tail->next = m;
    else
        queue_head = m;
    queue_tail = m;
    pthread_cond_signal(&arrived);
}

static void post_quit(int code)
{
    pthread_mutex_lock(&queue_lock);
    quitting = true;
    quit_code = code;
    pthread_cond_signal(&arrived);
    pthread_mutex_unlock(&queue_lock);
}

sigset_t mouse_signals;  // empty until block_mouse_signals

void block_mouse_signals()
{
    sigaddset(&mouse_signals, SIGINT);
    sigaddset(&mouse_signals, SIGTERM);
    sigaddset(&mouse_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &mouse_signals, nullptr);
}

static void* signal_thread(void*)
{
    for (;;) {
        int sig = 0;
        if (sigwait(&mouse_signals, &sig) != 0)
            continue;
        pthread_mutex_lock(&queue_lock);
        if (sig == SIGINT)
            ++abort_requests;
        else
            ++close_requests;
        ++signals_taken;
        pthread_cond_signal(&arrived);
        pthread_cond_broadcast(&answered);
        pthread_mutex_unlock(&queue_lock);
    }
    return nullptr;
}

// ---- The progress window ----------------------------------------------------

static StandinWindow* as_window(WindowRef window)
{
    return static_cast<StandinWindow*>(window);
}

static void progress_window_proc(unsigned message, uintptr_t wparam, const void* argument)
{
    switch (message) {
    case WM_CREATE:
        the_app = static_cast<SfxApp*>(const_cast<void*>(argument));
        break;
    case WM_DESTROY:
        post_quit(0);
        break;
    case WM_CLOSE:
        on_close(the_app);
        break;
    case WM_COMMAND:
        on_command(the_app, static_cast<int>(wparam & 0xFFFF));
        break;
    case SFXM_START:
        on_start(the_app);
        break;
    case SFXM_SHOW_NAME:
        on_show_name(the_app, static_cast<const char*>(argument));
        break;
    case SFXM_FINISHED:
        on_finished(the_app);
        break;
    case SFXM_ABORTED:
        on_aborted(the_app);
        break;
    default:
        break;
    }
}

static void move_bar(unsigned percent)
{
    terminal::move_bar(percent);

    if (knob_signal == 0 || ++progress_updates != signal_after)
        return;
    // Raise the signal and wait until the signal thread has taken it, so
    // that the request is queued before the worker goes on.
    pthread_mutex_lock(&queue_lock);
    unsigned before = signals_taken;
    pthread_kill(signal_taker, knob_signal);
    while (signals_taken == before)
        pthread_cond_wait(&answered, &queue_lock);
    pthread_mutex_unlock(&queue_lock);
}

// Hands one message to its window, on the user-interface thread.
static void deliver(StandinWindow* window, unsigned id, uintptr_t wparam, const void* argument)
{
    if (!window->alive)
        return;
    if (window->kind == PROGRESS_BAR) {
        if (id == PBM_SETPOS)
            move_bar(static_cast<unsigned>(wparam));
        return;
    }
    if (window->kind == PROGRESS_WINDOW)
        progress_window_proc(id, wparam, argument);
}

static void send(WindowRef window, unsigned id, uintptr_t wparam, const void* argument)
{
    StandinWindow* target = as_window(window);
    if (target == nullptr)
        return;
    // A thread handle is a number in the GNU C library: compared directly,
    // without importing pthread_equal.
    if (ui_thread_known && pthread_self() == ui_thread) {
        deliver(target, id, wparam, argument);
        return;
    }
    Message m = {nullptr, target, id, wparam, argument, true, false};
    pthread_mutex_lock(&queue_lock);
    if (!loop_ended && target->alive) {
        enqueue(&m);
        while (!m.handled)
            pthread_cond_wait(&answered, &queue_lock);
    }
    pthread_mutex_unlock(&queue_lock);
}

bool signal_pending()
{
    pthread_mutex_lock(&queue_lock);
    bool pending = abort_requests > 0 || close_requests > 0;
    pthread_mutex_unlock(&queue_lock);
    return pending;
}

namespace platform {

void post_message(WindowRef window, unsigned message)
{
    StandinWindow* target = as_window(window);
    if (target == nullptr)
        return;
    pthread_mutex_lock(&queue_lock);
    if (!loop_ended) {
        for (Message& m : post_pool) {
            if (m.window == nullptr) {
                m = {nullptr, target, message, 0, nullptr, false, false};
                enqueue(&m);
                break;
            }
        }
    }
    pthread_mutex_unlock(&queue_lock);
}

void send_message(WindowRef window, unsigned message, const void* argument)
{
    send(window, message, 0, argument);
}

void set_progress(WindowRef bar, unsigned percent)
{
    send(bar, PBM_SETPOS, percent, nullptr);
}

int run_message_loop()
{
    pthread_mutex_lock(&queue_lock);
    while (!quitting) {
        StandinWindow* window = &windows[PROGRESS_WINDOW];
        if (abort_requests > 0) {
            --abort_requests;
            pthread_mutex_unlock(&queue_lock);
            deliver(window, WM_COMMAND, IDC_ABORT, nullptr);
            pthread_mutex_lock(&queue_lock);
            continue;
        }
        if (close_requests > 0) {
            --close_requests;
            pthread_mutex_unlock(&queue_lock);
            deliver(window, WM_CLOSE, 0, nullptr);
            pthread_mutex_lock(&queue_lock);
            continue;
        }
        Message* m = queue_head;
        if (m == nullptr) {
            pthread_cond_wait(&arrived, &queue_lock);
            continue;
        }
        queue_head = m->next;
        if (queue_head == nullptr)
            queue_tail = nullptr;
        pthread_mutex_unlock(&queue_lock);
        deliver(m->window, m->id, m->wparam, m->argument);
        pthread_mutex_lock(&queue_lock);
        if (m->sent) {
            m->handled = true;
            pthread_cond_broadcast(&answered);
        } else {
            m->window = nullptr;
        }
    }
    // Whatever is still queued is dropped; senders go on unanswered.
    loop_ended = true;
    for (Message* m = queue_head; m; m = m->next)
        m->handled = true;
    queue_head = queue_tail = nullptr;
    pthread_cond_broadcast(&answered);
    int code = quit_code;
    pthread_mutex_unlock(&queue_lock);
    return code;
}

bool init_ui(void*)
{
    ui_thread = pthread_self();
    ui_thread_known = true;
    terminal::init();

    const char* after = getenv("VORNSFX_TEST_ABORT_AFTER");
    knob_signal = SIGINT;
    if (after == nullptr || *after == '\0') {
        after = getenv("VORNSFX_TEST_CLOSE_AFTER");
        knob_signal = SIGTERM;
    }
    signal_after = 0;
    for (const char* d = after; d && *d >= '0' && *d <= '9' && signal_after < 100000000; ++d)
        signal_after = signal_after * 10 + (*d - '0');
    if (signal_after <= 0)
        knob_signal = 0;

    // main has blocked the signals already; from here on sigwait takes
    // them, including one that came while the program was starting.
    if (pthread_create(&signal_taker, nullptr, signal_thread, nullptr) != 0)
        return false;
    pthread_detach(signal_taker);
    return true;
}

bool create_progress_window(SfxApp* app)
{
    pthread_mutex_lock(&queue_lock);
    for (int i = 0; i < WINDOW_COUNT; ++i)
        windows[i] = {static_cast<WindowKind>(i), true};
    pthread_mutex_unlock(&queue_lock);
    set_window_title(&windows[PROGRESS_WINDOW], DEFAULT_TITLE);
    progress_window_proc(WM_CREATE, 0, app);
    app->window = &windows[PROGRESS_WINDOW];
    app->status_text = &windows[STATUS_LINE];
    progress_bar = &windows[PROGRESS_BAR];
    app->abort_button = &windows[ABORT_BUTTON];
    return true;
}

void destroy_window(WindowRef window)
{
    StandinWindow* target = as_window(window);
    if (target == nullptr || target->kind != PROGRESS_WINDOW || !target->alive)
        return;
    terminal::close_window();
    // Senders test `alive` under the queue's lock.
    pthread_mutex_lock(&queue_lock);
    for (StandinWindow& w : windows)
        w.alive = false;
    pthread_mutex_unlock(&queue_lock);
    progress_window_proc(WM_DESTROY, 0, nullptr);
}

}  // namespace platform
