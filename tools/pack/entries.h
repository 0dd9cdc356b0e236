// The entries of an LZH archive as the self-extractor sees them: read with
// its own header reader, their paths cleaned by its own routine, their
// methods looked up in its own table. The archive checks, --list and
// --test all start from here.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "extract/header.h"
#include "tools/pack/codepage.h"
#include "tools/pack/names.h"

namespace pack {

struct ArchiveEntry {
    LzhHeader header;    // as the self-extractor reads it (path with `/`)
    CleanedPath path;    // the path it writes the entry to
    int method_index;    // in method_ids; -1 for a method it does not know
    bool extracted;      // it knows the method and this build decodes it
    bool is_folder;      // a -lhd- entry
    off_t data_offset;   // where the packed data begin in the file
};

// Reads the archive in `file` from its current position to its end. Throws
// Failure (the message begins with `what`) unless check_archive() accepts it;
// leaves the file where it started. `end_marker`, when given, tells whether
// the archive ends with its end marker (see check_archive).
std::vector<ArchiveEntry> read_archive_entries(FILE* file, const std::string& what,
                                               const CodePage& code_page, bool* end_marker = nullptr);

// Every reason why the entries would not extract as they are on Windows:
// a method the self-extractor skips, a path it cannot use or would change,
// a name Windows cannot hold, names that clash, no file at all. One line
// each.
std::vector<std::string> entry_problems(const std::vector<ArchiveEntry>& entries,
                                        const CodePage& code_page);

// Where the archive inside a file begins.
struct ArchiveLocation {
    off_t offset;          // of the archive's first header
    bool self_extracting;  // behind a stub and a configuration block
};

// Whether `start` (the first bytes of a file) begins like an LZH archive:
// a header with a method id -xxx- at offsets 2 to 6, or the lone end marker.
bool looks_like_archive(const std::string& start);

// The archive in `file`: behind the configuration block when the file
// begins with a stub, at 0 when it begins like an LZH archive. Throws
// Failure (naming `path`) for anything else and for a block cut short.
ArchiveLocation locate_archive(FILE* file, const std::string& path);

// An entry's path as stored, in UTF-8 for display.
std::string shown_path(const ArchiveEntry& entry, const CodePage& code_page);

}  // namespace pack
