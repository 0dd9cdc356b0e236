// The follow-ups of a successful run: shortcut files to the link target and
// the launch of one extracted file.
//
// The decisions live here (which shortcuts, in which order, their names and
// paths); the platform only locates its shell folders, saves one shortcut
// and opens one file. Every path is built bounded: what does not fit in a
// path buffer is skipped, like every other failure here, without a word.
#pragma once

#include "platform/platform.h"

struct SfxApp;

// Creates the shortcuts whose ShortcutOption has the "wanted" bit: Start
// menu, desktop, Send To, in this order. Failures are silent. For a run
// with a configuration block: the destination and the link target are set.
void create_selected_shortcuts(SfxApp* app);

// One shortcut in one shell folder; skipped when the folder cannot be
// located or a path does not fit.
void create_shortcut(SfxApp* app, platform::ShellFolder folder);

// Opens the launch file, relative to the destination, with the shell. The
// destination and the launch file are set.
void launch_after_extract(SfxApp* app);

// The pieces, each false when its result does not fit in PATH_BUFFER bytes.
//
// The shortcut's name: the configured one, or else the file-name part of
// the link target (no drive, folders or extension, as _splitpath cuts it).
// False for a name with a separator or a colon: it would not name a file
// in the shell folder.
bool shortcut_name(const char* configured, const char* link_target, char* out);
// folder + "\" + name + the platform's shortcut suffix.
bool shortcut_file_path(const char* folder, const char* name, char* out);
// destination, a `\` unless it already ends with one, then the link target.
bool shortcut_target_path(const char* destination, const char* link_target, char* out);
// destination + "\" + launch file, joined as they are.
bool launch_path(const char* destination, const char* launch_file, char* out);
