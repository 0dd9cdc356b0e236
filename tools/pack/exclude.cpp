// Glob matching for --exclude, by backtracking over the pattern. Paths and
// patterns are short, so the plain recursion is fast enough; `?` steps over
// a whole UTF-8 character.
#include "tools/pack/exclude.h"

#include "tools/pack/failure.h"

namespace pack {

namespace {

// Matches a bracket expression at p (just after `[`) against byte c; sets
// *end to the position after `]`. False for *end when the bracket is not
// closed: it is then a plain `[`.
bool bracket(const char* p, unsigned char c, const char** end)
{
    bool negate = *p == '!' || *p == '^';
    if (negate)
        ++p;
    bool matched = false;
    bool first = true;
    for (; *p && (*p != ']' || first); first = false) {
        unsigned char low = static_cast<unsigned char>(*p++);
        if (low == '\\' && *p)
            low = static_cast<unsigned char>(*p++);
        unsigned char high = low;
        if (p[0] == '-' && p[1] && p[1] != ']') {
            high = static_cast<unsigned char>(p[1]);
            p += 2;
            if (high == '\\' && *p)
                high = static_cast<unsigned char>(*p++);
        }
        if (c >= low && c <= high)
            matched = true;
    }
    if (*p != ']') {
        *end = nullptr;
        return false;
    }
    *end = p + 1;
    return matched != negate;
}

bool match(const char* p, const char* s)
{
    for (; *p; ++p) {
        switch (*p) {
        case '*':
            if (p[1] == '*') {
                // `**/` may stand for no folder at all; `**` crosses `/`.
                const char* rest = p + 2;
                if (*rest == '/' && match(rest + 1, s))
                    return true;
                for (const char* t = s;; ++t) {
                    if (match(rest, t))
                        return true;
                    if (!*t)
                        return false;
                }
            }
            for (const char* t = s;; ++t) {
                if (match(p + 1, t))
                    return true;
                if (!*t || *t == '/')
                    return false;
            }
        case '?':
            if (!*s || *s == '/')
                return false;
            // One character: its first byte and the continuation bytes.
            for (++s; (static_cast<unsigned char>(*s) & 0xC0) == 0x80; ++s) {
            }
            continue;
        case '[': {
            const char* end;
            if (!*s || *s == '/')
                return false;
            bool in = bracket(p + 1, static_cast<unsigned char>(*s), &end);
            if (end != nullptr) {
                if (!in)
                    return false;
                ++s;
                p = end - 1;
                continue;
            }
            break;  // an unclosed `[` is itself
        }
        case '\\':
            if (p[1])
                ++p;
            break;
        default:
            break;
        }
        if (*s != *p)
            return false;
        ++s;
    }
    return *s == '\0';
}

}  // namespace

bool glob_match(const std::string& pattern, const std::string& path)
{
    return match(pattern.c_str(), path.c_str());
}

Excludes::Excludes(const std::vector<std::string>& patterns)
{
    for (std::string glob : patterns) {
        std::string given = glob;
        while (glob.compare(0, 2, "./") == 0)
            glob.erase(0, 2);
        while (!glob.empty() && glob[0] == '/')
            glob.erase(0, 1);
        bool folders_only = false;
        while (!glob.empty() && glob.back() == '/') {
            glob.pop_back();
            folders_only = true;
        }
        if (glob.empty())
            throw Failure("--exclude '" + given + "' matches nothing: give a file or folder pattern");
        patterns_.push_back({glob, folders_only});
    }
}

bool Excludes::excluded(const std::string& relative, bool is_folder) const
{
    for (const Pattern& p : patterns_)
        if ((is_folder || !p.folders_only) && glob_match(p.glob, relative))
            return true;
    return false;
}

}  // namespace pack
