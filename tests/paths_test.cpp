// The path routines: separators around Shift-JIS characters, the entry-path
// cleaner, folder creation and the shell announcements.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/sfx_app.h"
#include "extract/paths.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Runs a path routine on a copy of `path` in a path buffer, with room for
// one more byte behind it.
template <typename Routine>
std::string applied(const std::string& path, Routine routine)
{
    char buffer[PATH_BUFFER] = {};
    path.copy(buffer, sizeof buffer - 2);
    routine(buffer);
    return buffer;
}

std::string sanitized(const std::string& path)
{
    return applied(path, [](char* p) { sanitize_entry_path(p, '/'); });
}

}  // namespace

TEST(SanitizeEntryPath, KeepsEveryPathInsideTheDestination)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"../../etc/x", "etc/x"}, {"/abs/x", "abs/x"},   {"./a/./b", "a/b"},
        {"a/../b", "a/b"},        {"a/.cfg", "a/cfg"},   {".cfg", "cfg"},
        {"a//b", "a//b"},         {"a/b/..", "a/b/"},    {"a.b/c.d", "a.b/c.d"},
        {"C:/x/y", "x/y"},        {"C:x", "x"},          {"C://x", "x"},
        {"C:../x", "x"},          {"C:D:/x", "x"},       {"../", ""},
        {"//..//../x", "x"},      {"a/.../b", "a/b"},    {"..", ""},
        {"C:", ""},               {"a/b:../c", "a/b:c"}, {"", ""},
        {"C:/.x/../y", "x/y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitized(c.in), c.out) << "input " << c.in;
}

namespace {

std::string with_separators(const std::string& path, char separator)
{
    return applied(path, [separator](char* p) { set_separators(p, separator); });
}

std::string with_slashes(const std::string& path)
{
    return applied(path, [&path](char* p) { backslashes_to_slashes(p, path.size()); });
}

std::string with_backslash(const std::string& path)
{
    return applied(path, append_backslash);
}

}  // namespace

TEST(SetSeparators, PassesOverTheSecondByteOfTwoByteCharacters)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\\b/c\xFF" "d", "a/b/c/d"},
        {"\x83\x5C\\x", "\x83\x5C/x"},       // 0x5C as a second byte stays
        {"\x80\\\\", "\x80\\/"},              // 0x80 counts as a lead byte
        {"\xE0\xFF\xFF", "\xE0\xFF/"},        // 0xFF alone becomes a separator
        {"\xFD\\", "\xFD/"},                  // 0xFD is a single byte
        {"\x83", "\x83"},                     // a lead byte at the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(with_separators(c.in, '/'), c.out) << c.in;
    EXPECT_EQ(with_separators("a/b\\c", '\\'), "a\\b\\c");
}

TEST(BackslashesToSlashes, PairsALeadByteOnlyWithAnAcceptableSecondByte)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"dir\\file", "dir/file"},
        {"\x95\x5C\\x", "\x95\x5C/x"},        // Shift-JIS character ending in 0x5C
        {"\x83\x7F\\x", "\x83\x7F/x"},        // 0x7F is no second byte
        {"\x83\\x", "\x83\\x"},               // lead byte + 0x5C is one character
        {"\x83\x3F\\", "\x83\x3F/"},          // 0x3F is no second byte
        {"/a\\b/", "/a/b/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(with_slashes(c.in), c.out) << c.in;

    char partial[] = "a\\b\\c";
    backslashes_to_slashes(partial, 3);  // only the first three bytes
    EXPECT_STREQ(partial, "a/b\\c");
}

TEST(AppendBackslash, LooksAtTheByteBeforeAFinalBackslash)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"dir", "dir\\"},
        {"dir\\", "dir\\"},
        {"\\", "\\"},
        {"C:\\", "C:\\"},
        {"\x95\x5C", "\x95\x5C\\"},            // final 0x5C is a second byte
        {"\x83\x80\\", "\x83\x80\\\\"},        // one byte of look-back only
        {"dir/", "dir/\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(with_backslash(c.in), c.out) << c.in;
}

TEST(MakeParentFolders, CreatesMissingParentsAndAnnouncesTheOutermost)
{
    test_support::TempFolder folder;
    SfxApp app;
    clear_app(&app);
    setenv("VORNSFX_TRACE_SHELL", "1", 1);

    testing::internal::CaptureStderr();
    EXPECT_TRUE(make_parent_folders(&app, "a/b/c.txt"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "shell: mkdir a\n");
    EXPECT_TRUE(fs::is_directory("a/b"));
    EXPECT_FALSE(fs::exists("a/b/c.txt"));

    testing::internal::CaptureStderr();
    EXPECT_TRUE(make_parent_folders(&app, "a/b/d/"));  // a trailing `/` names the folder
    EXPECT_TRUE(make_parent_folders(&app, "a/b/x"));   // already there
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "shell: mkdir a/b/d\n");
    EXPECT_TRUE(fs::is_directory("a/b/d"));

    EXPECT_FALSE(make_parent_folders(&app, "file.txt"));
    EXPECT_FALSE(make_parent_folders(&app, "/x"));
    test_support::write_bytes("plain", "x");
    EXPECT_FALSE(make_parent_folders(&app, "plain/sub/f"));
    EXPECT_FALSE(make_parent_folders(&app, "plain/f"));
    unsetenv("VORNSFX_TRACE_SHELL");
}

TEST(MakeParentFolders, ShiftJisNamesEndingInBackslashAreOneFolder)
{
    test_support::TempFolder folder;
    SfxApp app;
    clear_app(&app);
    // "表" is 0x95 0x5C: its second byte must not split the name.
    EXPECT_TRUE(make_parent_folders(&app, "\x95\x5C/\x95\x5C" "2/f"));
    EXPECT_TRUE(fs::is_directory("\x95\x5C/\x95\x5C" "2"));
}

TEST(AnnounceChange, NamesTheFileUnderTheDestinationOrNothing)
{
    SfxApp app;
    clear_app(&app);
    setenv("VORNSFX_TRACE_SHELL", "1", 1);
    struct Case {
        const char* destination;
        std::string path;
        std::string announced;
    } cases[] = {
        {"C:\\Dest", "a/b.txt", "shell: create C:\\Dest\\a\\b.txt\n"},
        {"C:\\", "x", "shell: create C:\\x\n"},
        {"C:\\D", std::string(254, 'p'), "shell: create C:\\D\\" + std::string(254, 'p') + "\n"},
        {"C:\\D", std::string(255, 'p'), ""},  // would not fit: not announced
    };
    for (const Case& c : cases) {
        app.destination = const_cast<char*>(c.destination);
        testing::internal::CaptureStderr();
        announce_change(&app, false, c.path.c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.announced);
    }
    app.destination = nullptr;
    unsetenv("VORNSFX_TRACE_SHELL");
}
