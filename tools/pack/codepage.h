// Conversion between the UTF-8 of our command line and file system and the
// ANSI code page of the target machines (CP932, Windows' Shift-JIS, unless
// the user names another).
#pragma once

#include <string>

namespace pack {

extern const char DEFAULT_ENCODING[];  // "CP932"

class CodePage {
public:
    // Throws Failure when iconv does not know the code page.
    explicit CodePage(std::string name);

    const std::string& name() const { return name_; }

    // UTF-8 to the code page; throws Failure naming `what` when the text is
    // not valid UTF-8 or holds a character the code page lacks.
    std::string from_utf8(const std::string& text, const std::string& what) const;

    // The code page to UTF-8 for display. Never fails: a byte that does not
    // convert is shown as \xNN.
    std::string to_utf8(const std::string& bytes) const;

    // The code page to UTF-8; false when a byte sequence does not convert.
    bool to_utf8_exact(const std::string& bytes, std::string* utf8) const;

private:
    std::string name_;
};

}  // namespace pack
