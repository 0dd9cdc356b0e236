// What Windows can hold as a file or folder name, and names compared the
// way Windows compares them. The packer checks here, before anything is
// written, every name the self-extractor will create and every path the
// configuration block names, so that a user never gets an install in
// which a file vanished, was renamed or overwrote another one.
//
// Names are UTF-8 here: a name from the disk as it is, a name from an
// archive converted from the code page after the self-extractor's own path
// cleaning (extract/paths.h) has been applied to it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/pack/codepage.h"

namespace pack {

// Why Windows cannot hold `name` (one component of a path, UTF-8) as
// given, or an empty string when it can: a reserved device name (CON, PRN,
// AUX, NUL, COM0 to COM9, LPT0 to LPT9, with or without an extension), a
// trailing dot or space, a control character, or one of \ / : * ? " < > |.
std::string windows_name_problem(const std::string& name);

// Why a destination folder (--dest, UTF-8) cannot be made on Windows, or an
// empty string: characters Windows does not allow in a path (< > " | ? *
// and control characters, a colon anywhere but after a leading drive
// letter), a `..` component, a reserved device name as a component.
std::string destination_problem(const std::string& destination);

// The components of a path relative to the destination as given on the
// command line (--link-target, --launch; UTF-8, `\` or `/`), empty and `.`
// components dropped as Windows drops them. Throws Failure, naming
// `option`, for a drive, a `..` component or a component Windows cannot
// hold.
std::vector<std::string> relative_path_components(const std::string& path, const std::string& option);

// Windows' case-insensitive form of a UTF-8 text: every character upper
// cased on its own (as the file system's table does, one character for
// one), so that two names are the same file on Windows when their folded
// forms are equal.
std::string fold_case(const std::string& utf8);

// An entry path (code page bytes, `/` or `\` separators) as the
// self-extractor writes it: cleaned by its own routine, split at `/`, each
// component converted to UTF-8.
struct CleanedPath {
    std::string cleaned;                  // the cleaned path, code page bytes
    std::vector<std::string> components;  // UTF-8; empty components dropped
    bool converts = true;                 // every component is valid in the code page
    bool renamed = false;                 // cleaning changed a component (not only a root)
};
CleanedPath clean_entry_path(const std::string& path, const CodePage& code_page);

// The key under which Windows finds a path: its components folded and
// joined with `/`.
std::string path_key(const std::vector<std::string>& components);

// Names that Windows would take for one: collects files and folders (the
// folders above every entry included) and reports those whose keys meet.
class NameClashes {
public:
    // An entry by its components (UTF-8, as Windows will read them);
    // `shown`, when given, are the same components as the messages name
    // them (the names on the disk).
    void add(const std::vector<std::string>& components, bool is_folder,
             const std::vector<std::string>* shown = nullptr);
    // One line per clash, each reported once.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    struct Seen {
        std::string spelling, shown;
        bool is_folder;
    };
    void note(const std::string& key, const Seen& seen);

    std::map<std::string, Seen> seen_;  // by key: the first spelling met
    std::set<std::string> reported_;
    std::vector<std::string> problems_;
};

}  // namespace pack
