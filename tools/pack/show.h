// --show: the configuration block of a self-extracting file, decoded by
// the self-extractor's own reader and printed in UTF-8.
#pragma once

#include <string>

#include "tools/pack/codepage.h"

namespace pack {

// The text --show prints for `path`; throws Failure for a file that does
// not begin with a self-extractor (a plain archive, say), has no complete
// block, or has no archive behind the block.
std::string show_block(const std::string& path, const CodePage& code_page);

}  // namespace pack
