// What the stand-in's window side tells the rest of the stand-in.
#pragma once

// Ctrl-C, SIGTERM or SIGHUP came in and has not been handed to the window
// yet: a question on the terminal is answered with Cancel.
bool signal_pending();
