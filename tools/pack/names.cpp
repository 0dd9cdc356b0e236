// Windows' rules for names, and names compared as Windows compares them.
//
// The rules are those of the Win32 layer, which every program on the user's
// machine (the self-extractor included) goes through: it strips a trailing
// dot or space from a name, takes a reserved device name (with or without
// an extension) for the device, and refuses the characters that separate or
// match paths. The file system then compares names case-insensitively, one
// character against one.
#include "tools/pack/names.h"

#include <locale.h>
#include <string.h>
#include <wctype.h>

#include "extract/paths.h"
#include "tools/pack/failure.h"

namespace pack {

namespace {

// Each name device_name matches, in upper case; the last six are UTF-8 bytes at or above 0x80,
// which ascii_upper leaves as they are, so "com¹" still matches.
const char* const DEVICE_NAMES[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
    "COM7", "COM8", "COM9", "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",
    "LPT8", "LPT9",
    // COM and LPT with a superscript digit (U+00B9, U+00B2, U+00B3).
    "COM\xC2\xB9", "COM\xC2\xB2", "COM\xC2\xB3", "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3",
};

// Only a to z change, so the bytes of multi-byte UTF-8 sequences pass through untouched.
std::string ascii_upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The device a name stands for on Windows, or an empty string: the part
// before the first dot, trailing spaces dropped, is a device name.
std::string device_name(const std::string& name)
{
    // With no dot, find gives npos and substr keeps the whole name, so "con" and "con.txt" both
    // give "con"; "NUL .txt" gives "NUL " and then "NUL".
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    std::string upper = ascii_upper(base);
    for (const char* device : DEVICE_NAMES)
        if (upper == device)
            return base;
    return "";
}

// Names a byte for a message: a control character as hex, since printing it would break the line.
// The longest text, 26 characters, fits the 40 bytes.
std::string character(unsigned char c)
{
    char text[40];
    if (c < 0x20)
        snprintf(text, sizeof text, "the control character 0x%02X", c);
    else
        snprintf(text, sizeof text, "the character '%c'", c);
    return text;
}

// Keeps empty parts: "a//b/" gives "a", "", "b", "". An empty path gives one empty part, and
// callers decide which empties to drop.
std::vector<std::string> split_any(const std::string& path, const char* separators)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (strchr(separators, c) != nullptr) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

// ---- UTF-8 ------------------------------------------------------------

// Decodes the character at `at` (advancing it); a byte that does not start
// a valid sequence comes back as itself with `valid` false.
char32_t next_character(const std::string& s, size_t* at, bool* valid)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + *at;
    size_t left = s.size() - *at;
    unsigned char c = p[0];
    // The length comes from the lead byte: 1 below 0x80, then 2, 3 or 4 for the 110, 1110 and
    // 11110 prefixes, and 0 for a continuation byte or anything from 0xF8 up. A sequence cut off
    // by the end of the string or with a bad continuation byte is marked not valid.
    size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    *valid = length != 0 && length <= left;
    for (size_t i = 1; *valid && i < length; ++i)
        *valid = (p[i] & 0xC0) == 0x80;
    if (!*valid) {
        *at += 1;
        return c;
    }
    // 0x7F >> length keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. For C3 A9, 0xC3 & 0x1F = 3, and (3 << 6) | 0x29 = 0xE9.
    char32_t value = length == 1 ? c : c & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
        value = value << 6 | (p[i] & 0x3F);
    *at += length;
    return value;
}

// Encodes one code point in 1 to 4 bytes chosen by its size, the reverse of next_character: 0xE9
// gives C3 A9.
void append_character(std::string* s, char32_t c)
{
    if (c < 0x80) {
        s->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s->push_back(static_cast<char>(0xC0 | c >> 6));
        s->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        s->push_back(static_cast<char>(0xE0 | c >> 12));
        s->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        s->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        s->push_back(static_cast<char>(0xF0 | c >> 18));
        s->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        s->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        s->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The C library's upper-case table for all of Unicode, whatever locale the
// packer runs in; null when the system has no C.UTF-8.
locale_t unicode_locale()
{
    // Made on the first call and kept for the whole process; newlocale gives (locale_t)0 on
    // failure, which fold_case checks for.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

// Checks run in order and the first problem found is returned. Bytes from 0x80 up pass, so UTF-8
// names are allowed.
std::string windows_name_problem(const std::string& name)
{
    if (name.empty())
        return "an empty name";
    for (unsigned char c : name)
        if (c < 0x20 || strchr("\\/:*?\"<>|", c) != nullptr)
            return character(c) + " is not allowed in names on Windows";
    if (name.back() == '.')
        return "a name ending in a dot is not allowed on Windows (it would lose the dot)";
    if (name.back() == ' ')
        return "a name ending in a space is not allowed on Windows (it would lose the space)";
    std::string device = device_name(name);
    if (!device.empty())
        return device + " is a device name on Windows (with or without an extension), not a file";
    return "";
}

// A colon passes only at index 1 after an ASCII letter: "C:\Apps" passes, while "1:" and the
// second colon of "C:a:b" are refused.
std::string destination_problem(const std::string& destination)
{
    for (size_t i = 0; i < destination.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(destination[i]);
        if (c < 0x20 || strchr("<>\"|?*", c) != nullptr)
            return character(c) + " is not allowed in a path on Windows";
        if (c == ':') {
            unsigned char drive = static_cast<unsigned char>(destination[0]);
            bool after_drive = i == 1 && ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z'));
            if (!after_drive)
                return "a colon is allowed only after a drive letter at the start (as in C:\\)";
        }
    }
    // Empty parts from "C:\" or from doubled separators reach device_name and yield nothing. Only
    // a first part of exactly two bytes ending in ':' is taken as the drive.
    std::vector<std::string> parts = split_any(destination, "\\/");
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (i == 0 && part.size() == 2 && part[1] == ':')
            continue;  // the drive
        if (part == "..")
            return "a '..' component is not allowed: name the folder itself";
        std::string device = device_name(part);
        if (!device.empty())
            return "'" + part + "': " + device + " is a device name on Windows, not a folder";
    }
    return "";
}

std::vector<std::string> relative_path_components(const std::string& path, const std::string& option)
{
    std::string given = option + " '" + path + "'";
    // Any colon is refused, so no drive ever reaches the split.
    for (unsigned char c : path) {
        if (c == ':')
            throw Failure(given + ": a drive or a colon is not allowed; the path is relative to the destination");
        if (c < 0x20 || strchr("<>\"|?*", c) != nullptr)
            throw Failure(given + ": " + character(c) + " is not allowed in a path on Windows");
    }
    std::vector<std::string> components;
    for (const std::string& part : split_any(path, "\\/")) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            throw Failure(given + ": '..' is not allowed; the path names a file inside the destination");
        std::string problem = windows_name_problem(part);
        if (!problem.empty())
            throw Failure(given + ": '" + part + "': " + problem);
        components.push_back(part);
    }
    // "bin/./app.exe" gives {"bin", "app.exe"}, while ".", "/" or an empty path leaves no
    // component and is refused.
    if (components.empty())
        throw Failure(given + " names no file");
    return components;
}

// ASCII letters are folded without the locale, so ASCII names still compare case-insensitively
// when C.UTF-8 is missing; other characters then stay as they are.
std::string fold_case(const std::string& utf8)
{
    std::string folded;
    locale_t locale = unicode_locale();
    for (size_t at = 0; at < utf8.size();) {
        size_t start = at;
        bool valid;
        char32_t c = next_character(utf8, &at, &valid);
        if (!valid) {
            // A byte that is not valid UTF-8 is copied unchanged, so two names compare equal only
            // if such bytes match exactly.
            folded.push_back(utf8[start]);
            continue;
        }
        if (c >= 'a' && c <= 'z')
            c = c - 'a' + 'A';
        else if (c >= 0x80 && locale != static_cast<locale_t>(0))
            c = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
        append_character(&folded, c);
    }
    return folded;
}

CleanedPath clean_entry_path(const std::string& path, const CodePage& code_page)
{
    // The C routines work on a NUL-terminated buffer. Separators are unified to '/' before raw is
    // taken, so raw and the cleaned path are compared in the same form.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    backslashes_to_slashes(buffer.data(), path.size());
    std::string raw = buffer.data();
    sanitize_entry_path(buffer.data(), '/');

    CleanedPath result;
    result.cleaned = buffer.data();
    std::vector<std::string> cleaned_parts;
    for (const std::string& part : split_any(result.cleaned, "/")) {
        if (part.empty())
            continue;
        cleaned_parts.push_back(part);
        std::string utf8;
        // A component that does not convert exactly still gets the lossy conversion, so clash
        // checks can go on; converts records the loss.
        if (!code_page.to_utf8_exact(part, &utf8)) {
            result.converts = false;
            utf8 = code_page.to_utf8(part);
        }
        result.components.push_back(utf8);
    }
    // The path as given, less what only makes it relative: a leading drive,
    // empty and `.` components.
    std::vector<std::string> raw_parts;
    for (const std::string& part : split_any(raw, "/")) {
        if (part.empty() || part == ".")
            continue;
        // A two-byte drive such as "C:" is dropped only as the very start of the path, so a path
        // that only loses that root is not counted as renamed.
        if (raw_parts.empty() && part.size() == 2 && part[1] == ':' && raw.find(part) == 0)
            continue;
        raw_parts.push_back(part);
    }
    // The lists are compared after empty and "." parts are dropped, so "a/./b" cleaned to "a/b" is
    // not renamed.
    result.renamed = raw_parts != cleaned_parts;
    return result;
}

// {"Dir", "File.txt"} gives "DIR/FILE.TXT".
std::string path_key(const std::vector<std::string>& components)
{
    std::string key;
    for (const std::string& c : components) {
        if (!key.empty())
            key += '/';
        key += fold_case(c);
    }
    return key;
}

// Each prefix is noted, so "a/b.txt" records the folder "a" and then the file "a/b.txt"; a later
// file "A" then meets that folder. Every prefix except the last counts as a folder, and the last
// takes is_folder.
void NameClashes::add(const std::vector<std::string>& components, bool is_folder,
                      const std::vector<std::string>* shown)
{
    std::vector<std::string> prefix;
    Seen seen;
    for (size_t i = 0; i < components.size(); ++i) {
        prefix.push_back(components[i]);
        seen.spelling += (i ? "/" : "") + components[i];
        seen.shown += (i ? "/" : "") + (shown ? shown->at(i) : components[i]);
        seen.is_folder = is_folder || i + 1 < components.size();
        note(path_key(prefix), seen);
    }
}

// The first Seen under a key is kept, and each later one is compared with it. The same folder
// arriving again is silent because every entry adds its parent folders again. "Readme" followed by
// "README" reports "differ only in case".
void NameClashes::note(const std::string& key, const Seen& seen)
{
    auto inserted = seen_.emplace(key, seen);
    if (inserted.second)
        return;
    const Seen& first = inserted.first->second;
    auto name = [](const Seen& s) { return "'" + s.shown + (s.is_folder ? "/'" : "'"); };
    std::string problem;
    if (first.is_folder != seen.is_folder) {
        problem = name(first) + " and " + name(seen) + ": Windows cannot hold a file and a folder of the same name";
    } else if (first.shown == seen.shown) {
        if (seen.is_folder)
            return;  // the same folder again
        problem = name(seen) + " is in the archive twice: the second overwrites the first";
    } else if (first.spelling == seen.spelling) {
        problem = name(first) + " and " + name(seen) + " are one name in the target code page: on Windows " +
                  (seen.is_folder ? "they are one folder" : "one overwrites the other");
    } else {
        problem = name(first) + " and " + name(seen) + " differ only in case: on Windows " +
                  (seen.is_folder ? "they are one folder" : "one overwrites the other");
    }
    // reported_ keeps each message to one line, even when the same clash is met again.
    if (reported_.insert(problem).second)
        problems_.push_back(problem);
}

}  // namespace pack
