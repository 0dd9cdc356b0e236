// The application object and the run state that every part of the program
// shares: one self-extracting file, one destination, one archive walked once.
//
// Two threads meet here. The user-interface thread creates and owns SfxApp;
// the extraction worker writes the per-entry fields, the progress counters
// and `failed` while it runs. The window reads `failed` and `output_path`
// only after the worker's last posted message. `running` is the one value
// both threads touch while the worker runs: the abort button takes it from
// 1 to 0, never back.
#pragma once

#include <atomic>
#include <stdint.h>
#include <stdio.h>

#include "platform/platform.h"
#include "res/resource.h"

struct SfxApp {
    char own_path[PATH_BUFFER];
    WindowRef window;        // the progress window
    WindowRef status_text;   // its status line
    WindowRef abort_button;
    FILE* archive;           // our own file, opened for binary reading
    const unsigned char* header_cursor;  // read position in the header buffer
    char output_path[PATH_BUFFER];       // entry file being written, relative
    int32_t method_index;
    char* destination;       // owned heap strings, NUL-terminated
    char* title;
    char* link_target;       // null when the payload has no configuration
    char* launch_file;
    char* shortcut_name;
    unsigned char start_menu_option;  // ShortcutOption bytes
    unsigned char desktop_option;
    unsigned char send_to_option;
    bool configured;         // the configuration block was read completely
    bool failed;             // an entry failed
};

// ShortcutOption bits; bits 2 to 7 are carried along unchanged.
enum {
    SHORTCUT_OFFERED = 1,
    SHORTCUT_WANTED = 2,
};

// Messages between the worker and the progress window.
enum {
    SFXM_START = 0x400,      // posted once before the loop: dialog, then worker
    SFXM_SHOW_NAME = 0x401,  // sent per entry; argument: the entry's path
    SFXM_FINISHED = 0x403,   // posted last when the worker ended normally
    SFXM_ABORTED = 0x404,    // posted last when the abort button stopped it
};

extern const char DEFAULT_TITLE[];  // "Vorn SFX"

// Process-wide run state.
extern std::atomic<int> running;
extern WindowRef progress_bar;
extern uint32_t total_size;    // original sizes of all entries, from the pre-scan
extern uint32_t done_before;   // original sizes of the entries already finished
extern uint32_t last_percent;  // the last value sent to the progress bar

// Moves the progress bar for `bytes_done` of the current entry; sends only
// when the whole-number percentage changes.
void report_progress(uint32_t bytes_done);

// Right after report_progress(bytes_done): how many more bytes of the
// current entry can be done before report_progress could send anything
// again (at least 1). A decoder may skip the calls in between.
uint32_t progress_quiet_bytes(uint32_t bytes_done);

// Clears the fields that construction clears, and releases what the object
// owns (the archive stream and the five strings).
void clear_app(SfxApp* app);
void release_app(SfxApp* app);

// Heap copy of a NUL-terminated string; null when out of memory.
char* copy_string(const char* text);
