// The stand-in's terminal: where the progress window, message boxes and the
// options dialog are drawn and answered.
//
// When stderr is a terminal the window is one line (bar, percentage, current
// path) redrawn in place, a message box waits for Enter and the dialog asks
// its questions there. Otherwise only message boxes are written, one line
// each, and nothing is asked. Texts are Shift-JIS; they are converted to
// the terminal's character set, or written as they are when that fails.
#pragma once

#include <stddef.h>

namespace terminal {

// Reads the locale and whether stderr is a terminal; once, before any
// other call.
void init();

// stderr is a terminal, and stdin too: questions can be asked.
bool can_ask();

// The progress window's state as the line shows it.
void move_bar(unsigned percent);
void close_window();

// Writes a Shift-JIS text, converted; the caller holds the lock.
void put_text(const char* text);
void lock();
void unlock();

// One line typed on the terminal, converted to Shift-JIS, without its end.
// LINE_CANCELLED when the input ends or `give_up` answers true while
// waiting (a signal came in).
enum LineResult { LINE_TYPED, LINE_TOO_LONG, LINE_CANCELLED };
LineResult read_line(char* buffer, size_t size, bool (*give_up)());

}  // namespace terminal
