// What the stand-in's window side tells the rest of the stand-in.
#pragma once

#include <signal.h>

// Blocks the signals that stand for the mouse, SIGINT (the abort button),
// SIGTERM and SIGHUP (the caption's close button), in the calling thread
// and every thread it makes later; init_ui's sigwait thread takes them.
void block_mouse_signals();

// Ctrl-C, SIGTERM or SIGHUP came in and has not been handed to the window
// yet: a question on the terminal is answered with Cancel.
bool signal_pending();

// SIGINT, SIGTERM and SIGHUP, which every thread keeps blocked for the
// signal thread; a program we start unblocks them.
extern sigset_t mouse_signals;
