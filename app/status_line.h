// The status line of the progress window: the current entry's path,
// shortened in the middle with "..." until it fits.
#pragma once

struct SfxApp;

// Shows `path` (an ANSI string, separators `/`) in the status line.
void show_current_path(SfxApp* app, const char* path);

// How the status line measures a text: `measure` gives its width in the
// same unit as `limit`, negative when the measurement fails.
struct TextMeasure {
    int (*measure)(void* context, const char* text);
    void* context;
    int limit;  // the widest text that fits
};

// The text the status line shows for `path`: every `\`, `/` and 0xFF outside
// two-byte characters turned into `/`, then shortened in the middle until it
// fits. A null `measure` (nothing can be measured) keeps the whole path.
// The result is a heap string for the caller to free; null when out of memory.
char* shorten_path(const char* path, const TextMeasure* measure);
