// --exclude: the files and folders that --from-dir leaves out, by glob
// patterns matched against the path relative to the folder.
#pragma once

#include <string>
#include <vector>

namespace pack {

// Whether `path` matches the glob `pattern` as a whole. `*` matches any run
// of characters within one name, `?` one character of a name, `[...]` one
// of a set of bytes (`[!...]` or `[^...]`: any other), `**` any run of
// characters across names, `**/` any number of whole folders (none
// included), and `\` makes the next character plain.
bool glob_match(const std::string& pattern, const std::string& path);

class Excludes {
public:
    // Throws Failure for an empty pattern. A leading `./` or `/` anchors
    // nothing more than the pattern already does and is dropped; a trailing
    // `/` makes the pattern match folders only.
    explicit Excludes(const std::vector<std::string>& patterns);

    // Whether the file or folder at `relative` (`/` separators, no leading
    // or trailing one) is left out.
    bool excluded(const std::string& relative, bool is_folder) const;

private:
    struct Pattern {
        std::string glob;
        bool folders_only;
    };
    std::vector<Pattern> patterns_;
};

}  // namespace pack
