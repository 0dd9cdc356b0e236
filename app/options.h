// What the options dialog decides, the same on every platform: how each
// ShortcutOption byte shows its check box, and what OK does with the typed
// destination and the boxes' states.
//
// Bit 0 of an option byte enables its box, bit 1 checks it. After OK only
// bit 1 changes, to the box's state; the other bits are carried along.
#pragma once

#include "app/sfx_app.h"

enum { OPTION_BOXES = 3 };

// The option bytes in the order of their boxes: Start menu, desktop, Send To.
unsigned char* option_byte(SfxApp* app, int box);

inline bool option_checked(unsigned char option)
{
    return (option & SHORTCUT_WANTED) != 0;
}

inline bool option_enabled(unsigned char option)
{
    return (option & SHORTCUT_OFFERED) != 0;
}

// OK: `text` becomes the destination and is made current (created when
// missing, with the warning when that fails); then bit 1 of each option
// byte takes its box's state. The dialog's result: 0 when the run may
// proceed, 1 when it ends (the option bytes are then unchanged).
int accept_options(SfxApp* app, const char* text, const bool checked[OPTION_BOXES]);
