// Start-up of the program, the progress window's message handlers and the
// end of the run, on either platform.
//
// The platform's entry point calls run_program; the platform's window
// procedure dispatches the run's messages to the on_ handlers below.
#pragma once

#include "app/sfx_app.h"

// The whole program after the platform's entry point; the result is the
// process exit status.
int run_program(void* instance);

// Construction: clears the object, init_app, creates the hidden progress
// window and queues SFXM_START. False when the program cannot start.
bool construct_app(SfxApp* app, void* instance);
void destroy_app(SfxApp* app);

// Keeps the instance, opens our own file at the payload, reads the
// configuration block and registers the window class.
bool init_app(SfxApp* app, void* instance);

// Handlers of the progress window's messages.
void on_start(SfxApp* app);
void on_show_name(SfxApp* app, const char* path);
void on_command(SfxApp* app, int id);
// WM_CLOSE: destroys the window at once unless a worker runs; then it stops
// the worker, and its last message ends the run as an abort.
void on_close(SfxApp* app);
void on_finished(SfxApp* app);
void on_aborted(SfxApp* app);

// Makes the destination current and starts the extraction worker.
bool start_worker(SfxApp* app);

// Makes a folder current, creating it with its parents when it is missing.
bool enter_destination(SfxApp* app, const char* folder);
