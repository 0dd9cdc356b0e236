// How the stand-in maps a Windows-style path onto the POSIX file system.
#pragma once

#include <iconv.h>
#include <stddef.h>

// Writes the POSIX form of `path` into `out`; false when it does not fit or
// names nothing.
bool to_posix_path(const char* path, char* out, size_t size);

// A Shift-JIS text of the system in UTF-8, into `out`; false when it cannot
// be converted or does not fit.
bool from_code_page(const char* text, char* out, size_t size);

// Converts `n` bytes of `text` from the character set `from` to `to`, into
// `out` (room for `size`). The converter is kept in `*slot`, opened on the
// first call. The converted length, or -1 when the conversion fails, does
// not fit, or the system has no such converter.
long convert(iconv_t* slot, const char* to, const char* from, const char* text, size_t n, char* out,
             size_t size);
