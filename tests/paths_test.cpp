// The path routines: separators around Shift-JIS characters, the entry-path
// cleaner, folder creation and the shell announcements.
#include <gtest/gtest.h>

#include <string>

#include "extract/paths.h"

namespace {

std::string sanitized(std::string path)
{
    char buffer[PATH_BUFFER] = {};
    path.copy(buffer, sizeof buffer - 1);
    sanitize_entry_path(buffer, '/');
    return buffer;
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
