// Start-up and the progress window's handlers: entering the destination,
// the abort command and the end of an aborted run.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "app/startup.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// "フォルダを作成できません" in Shift-JIS.
const std::string FOLDER_NOT_CREATED =
    "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xf0\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";

// Clears the app on construction and releases it on destruction, so each case starts from the same
// cleared state.
struct App {
    SfxApp app;
    App() { clear_app(&app); }
    ~App() { release_app(&app); }
};

// A relative path of exactly `length` bytes: folders of 100 bytes joined by
// `\`, the last one shorter, optionally ending in `\`.
std::string path_of_length(size_t length, bool trailing_backslash)
{
    std::string path;
    // The trailing backslash is not part of the body. For 259 with a backslash: body 258 is built
    // as 100 'd', `\`, 100 'd', `\`, 56 'd', and the final `\` makes 259.
    size_t body = trailing_backslash ? length - 1 : length;
    while (path.size() < body) {
        if (!path.empty())
            path += '\\';
        path += std::string(std::min<size_t>(100, body - path.size()), 'd');
    }
    if (trailing_backslash)
        path += '\\';
    return path;
}

// Everything under `root`, relative, sorted, separated by spaces.
std::string names_in(const std::string& root)
{
    std::vector<std::string> names;
    // Directories get a trailing `/`, so a clean folder reads "file here/".
    for (auto& entry : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    std::string joined;
    for (auto& name : names)
        joined += (joined.empty() ? "" : " ") + name;
    return joined;
}

}  // namespace

TEST(EnterDestination, EntersOrCreatesTheFolderOrWarns)
{
    struct Case {
        const char* name;
        std::string folder;
        bool ok;
        // When made is null, the expected folder is the input with each backslash turned into `/`.
        const char* made;  // the folder entered; null: the folder with `/`
    } cases[] = {
        {"existing", "here", true, "here"},
        {"missing with parents", "new\\deeper/deepest", true, "new/deeper/deepest"},
        {"trailing backslash", "tail\\", true, "tail"},
        {"Shift-JIS name ending in 0x5C", "\x83\x5c\\x", true, "\x83\x5c/x"},
        {"parent is a file", "file\\sub", false, nullptr},
        {"is a file", "file", false, nullptr},
        {"empty", "", false, nullptr},
        {"258 bytes", path_of_length(258, false), true, nullptr},
        {"259 bytes with its backslash", path_of_length(259, true), true, nullptr},
        {"259 bytes without backslash", path_of_length(259, false), false, nullptr},
        {"longer than a path", path_of_length(400, false), false, nullptr},
    };
    // The length cases show the limit: 258 bytes, or 259 ending in its own backslash, are
    // accepted; 259 without a backslash and 400 are refused.
    for (const Case& c : cases) {
        // Each case gets a fresh temporary folder holding the folder "here" and the file "file",
        // and relative paths resolve inside it.
        test_support::TempFolder folder;
        fs::create_directory("here");
        test_support::write_bytes("file", "x");
        App a;
        testing::internal::CaptureStderr();
        bool ok = enter_destination(&a.app, c.folder.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        // Record where enter_destination left the process, then go back to the temporary folder
        // before any check, so the next case starts from there.
        fs::path now = fs::current_path();
        fs::current_path(folder.path());

        EXPECT_EQ(ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(err, "") << c.name;
            std::string expected = c.made ? c.made : "";
            if (c.made == nullptr)
                for (char ch : c.folder)
                    expected += ch == '\\' ? '/' : ch;
            EXPECT_TRUE(fs::equivalent(now, folder.path() + "/" + expected)) << c.name << ": in " << now;
        } else {
            // The warning has no caption of its own; nothing was created.
            EXPECT_EQ(err.rfind("Error: ", 0), 0u) << c.name << ": " << err;
            EXPECT_NE(err.find(FOLDER_NOT_CREATED), std::string::npos) << c.name;
            // On failure the working folder is unchanged and only the two seeded entries exist, so
            // no parent folder of a refused path was left behind.
            EXPECT_TRUE(fs::equivalent(now, folder.path())) << c.name;
            EXPECT_EQ(names_in(folder.path()), "file here/") << c.name;
        }
    }
}

TEST(EnterDestination, DriveFolderIsCreatedWithItsParents)
{
    test_support::TempFolder folder(true);
    App a;
    // The drive letter maps, lowercased, to drives/c under the temporary folder, as the expected
    // path shows, and every missing parent is created.
    ASSERT_TRUE(enter_destination(&a.app, "C:\\Program Files\\Vorn\\App"));
    std::string made = folder.path() + "/drives/c/Program Files/Vorn/App";
    EXPECT_TRUE(fs::equivalent(fs::current_path(), made));
    fs::current_path(folder.path());
}

TEST(OnCommand, OnlyTheAbortButtonClearsRunning)
{
    App a;
    for (int id : {0, 1, 2, 1000, 1016, 1017, 1018}) {
        // running is set back to 1 before each id, so each call is checked on its own.
        running = 1;
        on_command(&a.app, id);
        EXPECT_EQ(running.load(), id == IDC_ABORT ? 0 : 1) << id;
    }
    // running is shared by other tests, so it is left set.
    running = 1;
}

TEST(OnAborted, DeletesThePartlyWrittenFile)
{
    test_support::TempFolder folder;
    test_support::write_bytes("kept.txt", "done");
    test_support::write_bytes("part.bin", "half");
    App a;
    // output_path names the file being written when the run stops; only that file is removed.
    strcpy(a.app.output_path, "part.bin");
    on_aborted(&a.app);
    EXPECT_FALSE(fs::exists("part.bin"));
    EXPECT_TRUE(fs::exists("kept.txt"));

    // Aborted before any file was opened: nothing to delete.
    App b;
    // With output_path as clear_app leaves it, on_aborted removes nothing.
    on_aborted(&b.app);
    EXPECT_TRUE(fs::exists("kept.txt"));
}
