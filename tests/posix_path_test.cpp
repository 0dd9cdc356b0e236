// How the Linux stand-in maps Windows-style paths onto the file system.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "platform/posix/posix_path.h"
#include "test_support.h"

namespace {

std::string mapped(const char* path)
{
    char out[4096];
    return to_posix_path(path, out, sizeof out) ? out : "<none>";
}

}  // namespace

TEST(PosixPath, MapsSeparatorsAndDrives)
{
    struct Case {
        const char* in;
        const char* without_drives;
        const char* with_drives;  // VORNSFX_DRIVES=/d
    } cases[] = {
        {"a\\b/c", "a/b/c", "a/b/c"},
        {"\x95\x5C\\x", "\x95\x5C/x", "\x95\x5C/x"},   // 0x5C of a two-byte character stays
        {"C:\\Program Files\\App", "/Program Files/App", "/d/c/Program Files/App"},
        {"d:/x", "/x", "/d/d/x"},
        {"C:x", "/x", "/d/c/x"},
        {"C:", "/", "/d/c/"},
        {"/tmp/w\\Tools", "/tmp/w/Tools", "/tmp/w/Tools"},
        {"", "<none>", "<none>"},
    };
    // Each case is mapped twice: without VORNSFX_DRIVES the drive letter is dropped and the rest
    // is rooted at "/"; with it set to /d the lowercased letter becomes a folder under /d, so
    // "d:/x" gives "/d/d/x".
    for (const Case& c : cases) {
        unsetenv("VORNSFX_DRIVES");
        EXPECT_EQ(mapped(c.in), c.without_drives) << c.in;
        setenv("VORNSFX_DRIVES", "/d", 1);
        EXPECT_EQ(mapped(c.in), c.with_drives) << c.in;
    }
    // Cleared so later tests see no drive mapping.
    unsetenv("VORNSFX_DRIVES");

    // "abcdefgh" needs nine bytes with its terminator, one more than the buffer, so the call must
    // fail.
    char small[8];
    EXPECT_FALSE(to_posix_path("abcdefgh", small, sizeof small));
}
