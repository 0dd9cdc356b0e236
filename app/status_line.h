// The status line of the progress window: the current entry's path,
// shortened in the middle with "..." until it fits.
#pragma once

struct SfxApp;

void show_current_path(SfxApp* app, const char* path);
