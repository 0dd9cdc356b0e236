// The follow-ups of a successful run: shortcut files to the link target and
// the launch of one extracted file.
#pragma once

struct SfxApp;

// Creates the shortcuts whose ShortcutOption has the "wanted" bit: Start
// menu, desktop, Send To, in this order. Failures are silent.
void create_selected_shortcuts(SfxApp* app);

// Opens the launch file, relative to the destination, with the shell.
void launch_after_extract(SfxApp* app);
