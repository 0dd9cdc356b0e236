// What the stand-in's window side tells the rest of the stand-in.
#pragma once

// Blocks the signals that stand for the mouse, SIGINT (the abort button),
// SIGTERM and SIGHUP (the caption's close button), in the calling thread
// and every thread it makes later; init_ui's sigwait thread takes them.
void block_mouse_signals();

// Ctrl-C, SIGTERM or SIGHUP came in and has not been handed to the window
// yet: a question on the terminal is answered with Cancel.
bool signal_pending();
