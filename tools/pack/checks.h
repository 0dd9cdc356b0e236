// The checks that make the packer refuse, before anything is written, a
// self-extracting file that would break on the user's machine: block
// options that name what the archive does not hold or that Windows cannot
// make, and archives whose entries would not extract as they are.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tools/pack/archive.h"
#include "tools/pack/codepage.h"
#include "tools/pack/entries.h"

namespace pack {

// The block options as given (UTF-8).
struct BlockTexts {
    bool present = true;  // false for --no-config
    std::string destination, link_target, launch, shortcut_name;
    bool any_shortcut = false;  // a shortcut mode other than off
};

// Checks what can be checked without the archive: the destination, the
// shortcut name, a link target for every shortcut, paths relative to the
// destination that stay inside it. Throws Failure.
void check_block_texts(const BlockTexts& texts);

// The files the self-extractor will write, by their keys as Windows finds
// them (names.h), each with its cleaned path in UTF-8.
typedef std::set<std::pair<std::string, std::string>> FileKeys;
FileKeys archive_files(const std::vector<ArchiveEntry>& entries);
FileKeys folder_files(const std::vector<FolderEntry>& entries, const CodePage& code_page);

// Throws Failure unless --link-target and --launch (when given) each name a
// file of `files`, compared as Windows compares them.
void check_block_targets(const BlockTexts& texts, const CodePage& code_page, const FileKeys& files);

// A message listing `problems` about `subject`: one line for one problem,
// else a heading that counts them and one indented line each.
std::string problem_list(const std::string& subject, const std::string& heading,
                         const std::vector<std::string>& problems);

}  // namespace pack
