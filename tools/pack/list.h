// --list and --test: the entries of a self-extracting file or of a plain
// LZH archive, listed as an LZH archiver lists them, or decoded with the
// self-extractor's own decoder and checked against their CRCs.
#pragma once

#include <string>

#include "tools/pack/codepage.h"

namespace pack {

// The table --list prints for `path`. Throws Failure for a file that is
// neither a self-extracting file nor an LZH archive, or a damaged archive.
std::string list_archive(const std::string& path, const CodePage& code_page);

// Decodes every file entry of `path` into memory and appends one line to
// `report` per entry that is damaged or cannot be extracted, then a summary
// line. Returns the number of such entries.
int test_archive(const std::string& path, const CodePage& code_page, std::string* report);

}  // namespace pack
