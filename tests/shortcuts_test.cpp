// The options dialog's decisions and the follow-ups of a run: the option
// bytes before and after OK, shortcut names and paths, and the shortcuts
// and launch as the stand-in makes them (desktop entries under a scratch
// HOME, the launch through a stand-in xdg-open).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/options.h"
#include "app/shortcuts.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct App {
    SfxApp app;
    App() { clear_app(&app); }
    ~App() { release_app(&app); }
};

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sets an environment variable for one test and puts the old value back.
struct ScopedEnv {
    std::string name;
    std::string old;
    bool had;
    ScopedEnv(const char* n, const std::string& value) : name(n)
    {
        const char* v = getenv(n);
        had = v != nullptr;
        old = v ? v : "";
        setenv(n, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

}  // namespace

TEST(OptionBytes, BoxesShowBitOneCheckedAndBitZeroEnabledAndOkChangesOnlyBitOne)
{
    struct Case {
        unsigned char before;
        bool toggled;  // the user clicked the box (only an enabled box can be)
        bool checked, enabled;
        unsigned char after;
    } cases[] = {
        {0, false, false, false, 0},
        {1, false, false, true, 1},
        {1, true, false, true, 3},
        {2, false, true, false, 2},  // checked and fixed: still made after OK
        {3, false, true, true, 3},
        {3, true, true, true, 1},    // unticked: no shortcut, still offered
        {0xF5, true, false, true, 0xF7},  // the other bits are carried along
    };
    for (const Case& c : cases) {
        test_support::TempFolder folder;
        fs::create_directory("dest");
        App a;
        a.app.destination = copy_string("elsewhere");
        for (int box = 0; box < OPTION_BOXES; ++box)
            *option_byte(&a.app, box) = c.before;
        EXPECT_EQ(option_checked(c.before), c.checked) << int(c.before);
        EXPECT_EQ(option_enabled(c.before), c.enabled) << int(c.before);
        bool state = option_checked(c.before) != c.toggled;
        bool checked[OPTION_BOXES] = {state, state, state};
        EXPECT_EQ(accept_options(&a.app, "dest", checked), 0);
        EXPECT_EQ(a.app.start_menu_option, c.after) << int(c.before);
        EXPECT_EQ(a.app.desktop_option, c.after) << int(c.before);
        EXPECT_EQ(a.app.send_to_option, c.after) << int(c.before);
        // The destination is the folder entered, as a full path.
        EXPECT_TRUE(fs::equivalent(a.app.destination, folder.path() + "/dest")) << a.app.destination;
        EXPECT_TRUE(fs::equivalent(fs::current_path(), folder.path() + "/dest"));
        fs::current_path(folder.path());
    }
}

TEST(OptionBytes, OkOnAFolderThatCannotBeMadeEndsTheRunAndKeepsTheBytes)
{
    test_support::TempFolder folder;
    test_support::write_bytes("file", "x");
    for (const char* text : {"", "file\\sub"}) {
        App a;
        a.app.destination = copy_string("elsewhere");
        a.app.start_menu_option = 3;
        a.app.desktop_option = 1;
        bool checked[OPTION_BOXES] = {false, true, true};
        testing::internal::CaptureStderr();
        EXPECT_EQ(accept_options(&a.app, text, checked), 1) << text;
        EXPECT_NE(testing::internal::GetCapturedStderr(), "") << text;  // the warning
        EXPECT_EQ(a.app.start_menu_option, 3);
        EXPECT_EQ(a.app.desktop_option, 1);
        EXPECT_STREQ(a.app.destination, text);
        EXPECT_TRUE(fs::equivalent(fs::current_path(), folder.path()));
    }
}

TEST(ShortcutName, ConfiguredOrTheLinkTargetsFileNameAsSplitpathCutsIt)
{
    struct Case {
        const char* configured;
        const char* link_target;
        const char* name;
    } cases[] = {
        {"Vorn Tool", "bin\\tool.exe", "Vorn Tool"},
        {"Vorn 1.0", "bin\\tool.exe", "Vorn 1.0"},  // a configured name keeps its dots
        {"\x95\x5c", "tool.exe", "\x95\x5c"},
        {"", "bin\\tool.exe", "tool"},
        {nullptr, "C:\\Apps/bin\\tool.exe", "tool"},
        {"", "archive.tar.gz", "archive.tar"},
        {"", "dir.d\\README", "README"},
        {"", ".profile", ""},
        // 表 ends in 0x5C, 予 too: they are characters, not separators.
        {"", "\x95\x5c.exe", "\x95\x5c"},
        {"", "bin\\\x97\x5c\x95\x5c\\\x95\x5c\x8e\xa6.txt", "\x95\x5c\x8e\xa6"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char out[PATH_BUFFER];
        ASSERT_TRUE(shortcut_name(c.configured, c.link_target, out)) << c.link_target;
        EXPECT_STREQ(out, c.name) << c.link_target;
    }
    char out[PATH_BUFFER];
    EXPECT_FALSE(shortcut_name(std::string(PATH_BUFFER, 'n').c_str(), "", out));
    // A name that would put the shortcut outside the shell folder.
    for (const char* bad : {"..\\..\\Startup\\Vorn", "../autostart/Vorn", "C:Vorn", "Vorn:stream"})
        EXPECT_FALSE(shortcut_name(bad, "tool.exe", out)) << bad;
    EXPECT_FALSE(shortcut_name("", "bin\\a:b.exe", out));
}

TEST(ShortcutPaths, JoinedWithOneBackslashAndRefusedWhenTooLong)
{
    struct Case {
        const char* destination;
        const char* file;
        const char* target;  // link target path
        const char* launch;  // launch path: joined as they are
    } cases[] = {
        {"C:\\Apps\\Vorn", "bin\\tool.exe", "C:\\Apps\\Vorn\\bin\\tool.exe", "C:\\Apps\\Vorn\\bin\\tool.exe"},
        {"C:\\", "readme.txt", "C:\\readme.txt", "C:\\\\readme.txt"},
        // A name ending in the character 表 (0x95 0x5C) still gets its `\`.
        {"C:\\\x95\x5c", "a.txt", "C:\\\x95\x5c\\a.txt", "C:\\\x95\x5c\\a.txt"},
    };
    for (const Case& c : cases) {
        char target[PATH_BUFFER], launch[PATH_BUFFER];
        ASSERT_TRUE(shortcut_target_path(c.destination, c.file, target));
        ASSERT_TRUE(launch_path(c.destination, c.file, launch));
        EXPECT_STREQ(target, c.target);
        EXPECT_STREQ(launch, c.launch);
    }

    char out[PATH_BUFFER];
    ASSERT_TRUE(shortcut_file_path("C:\\Menu", "Vorn", out));
    EXPECT_EQ(std::string(out), std::string("C:\\Menu\\Vorn") + platform::SHORTCUT_SUFFIX);

    // Exactly 259 bytes fit; one more does not.
    std::string dest = "C:\\" + std::string(200, 'd');
    std::string rest(259 - dest.size() - 1, 'f');
    EXPECT_TRUE(shortcut_target_path(dest.c_str(), rest.c_str(), out));
    EXPECT_EQ(strlen(out), 259u);
    EXPECT_TRUE(launch_path(dest.c_str(), rest.c_str(), out));
    EXPECT_FALSE(shortcut_target_path(dest.c_str(), (rest + "f").c_str(), out));
    EXPECT_FALSE(launch_path(dest.c_str(), (rest + "f").c_str(), out));
    std::string name(259 - 7 - 1 - strlen(platform::SHORTCUT_SUFFIX), 'n');
    EXPECT_TRUE(shortcut_file_path("C:\\Menu", name.c_str(), out));
    EXPECT_FALSE(shortcut_file_path("C:\\Menu", (name + "n").c_str(), out));
}

// The stand-in's shortcuts: desktop entries in the XDG folders of a
// scratch HOME; the launch runs whatever xdg-open is first on PATH.
class StandinShell : public testing::Test {
protected:
    test_support::TempFolder folder;
    std::string home = folder.path() + "/home";
    ScopedEnv home_env{"HOME", home};
    ScopedEnv data_env{"XDG_DATA_HOME", home + "/data"};
    ScopedEnv config_env{"XDG_CONFIG_HOME", home + "/config"};
    ScopedEnv path_env{"PATH", folder.path() + "/bin:" + std::string(getenv("PATH"))};
    App a;

    void SetUp() override
    {
        fs::create_directories(home + "/Desktop");
        fs::create_directories(folder.path() + "/bin");
        a.app.destination = copy_string((folder.path() + "/dest").c_str());
        a.app.link_target = copy_string("bin\\\x95\x5c tool.exe");  // 表 tool.exe
        a.app.shortcut_name = copy_string("");
        a.app.launch_file = copy_string("readme.txt");
    }

    std::string entry(const std::string& where) { return read_text(where + "/\x95\x5c tool.desktop"); }
};

TEST_F(StandinShell, ChosenShortcutsAreDesktopEntriesThatOpenTheTarget)
{
    a.app.start_menu_option = 3;
    a.app.desktop_option = 2;
    a.app.send_to_option = 1;  // offered, not wanted
    create_selected_shortcuts(&a.app);

    std::string menu = home + "/data/applications";
    std::string expected = "[Desktop Entry]\nType=Application\nName=表 tool\n"
                           "Exec=xdg-open file://" + folder.path() + "/dest/bin/%%95%%5C%%20tool.exe\n"
                           "Path=" + folder.path() + "/dest\n";
    EXPECT_EQ(entry(menu), expected);
    EXPECT_EQ(entry(home + "/Desktop"), expected);
    EXPECT_FALSE(fs::exists(home + "/data/vornsfx/send-to"));
    struct stat st;
    ASSERT_EQ(stat((menu + "/\x95\x5c tool.desktop").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);

    // Send To, and a configured name; a missing desktop folder makes nothing.
    fs::remove_all(home + "/Desktop");
    a.app.send_to_option = 2;
    free(a.app.shortcut_name);
    a.app.shortcut_name = copy_string("Vorn");
    create_selected_shortcuts(&a.app);
    EXPECT_TRUE(fs::exists(home + "/data/vornsfx/send-to/Vorn.desktop"));
    EXPECT_TRUE(fs::exists(menu + "/Vorn.desktop"));
    EXPECT_FALSE(fs::exists(home + "/Desktop"));
}

TEST_F(StandinShell, NothingIsMadeWhenAPathWouldNotFit)
{
    a.app.start_menu_option = 2;
    free(a.app.shortcut_name);
    a.app.shortcut_name = copy_string("Vorn");
    free(a.app.link_target);
    a.app.link_target = copy_string(std::string(250, 't').c_str());
    create_selected_shortcuts(&a.app);
    EXPECT_FALSE(fs::exists(home + "/data/applications"));  // not even the folder

    // A name that fits, but not behind the folder's path.
    free(a.app.link_target);
    a.app.link_target = copy_string("a.txt");
    free(a.app.shortcut_name);
    a.app.shortcut_name = copy_string(std::string(250, 'n').c_str());
    create_selected_shortcuts(&a.app);
    EXPECT_TRUE(fs::is_empty(home + "/data/applications"));
}

TEST_F(StandinShell, LaunchOpensTheFileWithXdgOpenWithoutWaiting)
{
    std::string marker = folder.path() + "/opened";
    test_support::write_bytes(folder.path() + "/bin/xdg-open",
                              "#!/bin/sh\nsleep 0.2\nprintf '%s' \"$1\" >" + marker + ".tmp\n"
                              "mv " + marker + ".tmp " + marker + "\n");
    chmod((folder.path() + "/bin/xdg-open").c_str(), 0755);
    launch_after_extract(&a.app);
    EXPECT_FALSE(fs::exists(marker));  // not waited for
    for (int i = 0; i < 100 && !fs::exists(marker); ++i)
        usleep(50000);
    EXPECT_EQ(read_text(marker), folder.path() + "/dest/readme.txt");
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }

    // Without any xdg-open nothing happens, silently.
    fs::remove(folder.path() + "/bin/xdg-open");
    ScopedEnv bare{"PATH", folder.path() + "/bin"};
    launch_after_extract(&a.app);
    while (waitpid(-1, nullptr, 0) > 0) {
    }
}
