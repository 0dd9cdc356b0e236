// Path routines shared by start-up, the header reader and the worker.
//
// Paths are ANSI byte strings in Shift-JIS, changed in place in buffers of
// PATH_BUFFER bytes. A two-byte character may end in 0x5C, the code of `\`,
// so every routine that looks for `\` knows where such characters stand.
#pragma once

#include <stddef.h>

#include "platform/platform.h"

struct SfxApp;

// Lead byte of a two-byte character, as the path routines test it
// (0x80 to 0x9F and 0xE0 to 0xFC).
inline bool is_path_lead_byte(unsigned char c)
{
    return (c >= 0x80 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Replaces every `/`, `\` and 0xFF outside two-byte characters by `separator`.
void set_separators(char* path, char separator);

// Replaces every `\` outside two-byte characters by `/` among the first
// `length` bytes. A lead byte pairs only with an acceptable second byte.
void backslashes_to_slashes(char* path, size_t length);

// Appends `\` unless the path is empty or already ends with a single-byte
// `\`. The caller guarantees room for one more byte.
void append_backslash(char* path);

// Turns an archive path into a relative one that can neither leave the
// current directory nor name its parent: leading separators and dots, drive
// prefixes and every dot run at the start of a component go.
void sanitize_entry_path(char* path, char separator);

// Creates the folder that holds `path` (everything before its last `/`) with
// all missing parents; true when it exists as a folder afterwards.
bool make_parent_folders(SfxApp* app, const char* path);

// Tells the shell that a folder (is_folder) or a file was created.
void announce_change(SfxApp* app, bool is_folder, const char* path);
