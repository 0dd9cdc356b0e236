// How the stand-in maps a Windows-style path onto the POSIX file system.
#pragma once

#include <stddef.h>

// Writes the POSIX form of `path` into `out`; false when it does not fit or
// names nothing.
bool to_posix_path(const char* path, char* out, size_t size);

// A Shift-JIS text of the system in UTF-8, into `out`; false when it cannot
// be converted or does not fit.
bool from_code_page(const char* text, char* out, size_t size);
