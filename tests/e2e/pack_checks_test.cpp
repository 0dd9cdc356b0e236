// vornsfx-pack as a publisher's tool, end to end: what it refuses before
// writing anything (and that it then leaves every file as it was), the
// Windows-name checks on folders and archives, --force, --exclude, symbolic
// links, --list and --test, --show on files without a block, signals while
// packing, and an install into a prefix that packs without --stub.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "../lzh_builder.h"
#include "harness.h"

namespace {

// The folder of LZH archives made by other archivers, read by the --list and --test cases.
const std::string CORPUS = VORNSFX_CORPUS;
// The size of the stub region; a stub padded to this size and followed by a zero byte looks like a
// self-extractor with no configuration.
const size_t STUB_SIZE = VORNSFX_PAYLOAD_OFFSET;

// Puts the packer's path in front of the arguments; the given variables go to e2e::run, which lays
// them over the inherited environment.
e2e::RunResult pack(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {})
{
    args.insert(args.begin(), VORNSFX_PACK);
    return e2e::run(args, {.env = env});
}

struct TempDir {
    std::string path = e2e::make_temp_dir("vornsfx-checks");
    ~TempDir() { e2e::remove_tree(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Every file under `root` with its bytes (symbolic links as "-> target"),
// to show that a refused run changed nothing.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    std::map<std::string, std::string> files;
    // Links are checked first because is_regular_file follows them, and the iterator does not
    // enter linked folders. Keys are full paths, so two equal maps mean the same names with the
    // same bytes and the same link targets.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string path = entry.path().string();
        if (entry.is_symlink())
            files[path] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[path] = e2e::read_file(path);
        else
            files[path] = "(folder)";
    }
    return files;
}

// Stored entries at the given header level, followed by the single zero byte that ends an archive;
// a lone zero byte is an archive with no entries.
std::string archive_of(const std::vector<std::pair<std::string, std::string>>& files, int level = 2)
{
    std::string a;
    for (const auto& [name, data] : files)
        a += lzh::stored_entry(name, data, level);
    return a + std::string(1, '\0');
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline strips each newline, and a last line without one is still returned.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The NAME column of --list: every entry row between the two rules.
std::vector<std::string> listed_names(const std::string& listing)
{
    std::vector<std::string> names;
    std::vector<std::string> lines = lines_of(listing);
    size_t rule = 0;
    for (const std::string& line : lines) {
        // Rows after the first rule and before the second are entries. The name is whatever
        // follows the last double space, so "...   2  docs/" gives "docs/".
        if (line.rfind("------------", 0) == 0) {
            ++rule;
            continue;
        }
        if (rule == 1)
            names.push_back(line.substr(line.rfind("  ") + 2));
    }
    return names;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace

// ---- Refusals ----------------------------------------------------------------

TEST(PackChecks, RefusesWhatWouldBreakTheInstallAndChangesNothing)
{
    TempDir dir;
    std::string in = dir / "in/";
    // A copy of the stub, made executable, so that a case naming it as the output would show up as
    // a changed file in the snapshot.
    e2e::write_file(in + "stub", e2e::read_file(VORNSFX_STUB));
    chmod((in + "stub").c_str(), 0755);
    // A shell script that is not a self-extractor, used both as a bad stub and as text to inspect.
    e2e::write_file(in + "text-stub", "#!/bin/sh\necho not a self-extractor\n");
    e2e::write_file(in + "archive.lzh", archive_of({{"bin\\tool.exe", "tool"}, {"readme.txt", "read me"}}));
    // A stored entry labelled -lh8-, a method the self-extractor does not extract.
    e2e::write_file(in + "minus8.lzh", lzh::stored_entry("data.bin", "x", 0, "-lh8-") + std::string(1, '\0'));
    e2e::write_file(in + "con.lzh", archive_of({{"CON", "device"}}));
    e2e::write_file(in + "empty.lzh", std::string(1, '\0'));
    mkdir((in + "empty").c_str(), 0777);
    e2e::write_file(in + "src/readme.txt", "read me");
    e2e::write_file(in + "src/old-setup", "an earlier output");
    e2e::write_file(in + "target.txt", "what a symbolic link points to");
    // link points at target.txt, so writing through it would change a file that the snapshot
    // covers.
    symlink((in + "target.txt").c_str(), (in + "link").c_str());
    // out exists but stays empty; every case built from base or with has out/setup as its output.
    mkdir((dir / "out").c_str(), 0777);
    std::string archive = in + "archive.lzh";
    std::string out = dir / "out/setup";
    std::vector<std::string> base = {"--stub", in + "stub", "-o", out};
    // Appends a case's own options to the shared stub and output arguments.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };

    // Every case must be refused before anything is written; message only has to appear somewhere
    // in stderr.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;  // part of the message
    } cases[] = {
        // The output
        {"output is the archive", {"--stub", in + "stub", "-o", archive, archive}, "is the archive"},
        {"output is the archive by another path", {"--stub", in + "stub", "-o", in + "../in/./archive.lzh", archive},
         "is the archive"},
        {"output is the stub", {"--stub", in + "stub", "-o", in + "stub", archive}, "is the stub"},
        {"output is a file of the folder", {"--stub", in + "stub", "-o", in + "src/old-setup", "--from-dir", in + "src"},
         "would be inside --from-dir"},
        {"new output inside the folder", {"--stub", in + "stub", "-o", in + "src/setup", "--from-dir", in + "src"},
         "would be inside --from-dir"},
        {"output is a symbolic link", {"--stub", in + "stub", "-o", in + "link", archive}, "is a symbolic link"},
        {"output is a device", {"--stub", in + "stub", "-o", "/dev/null", archive}, "is a device"},
        {"output is a folder", {"--stub", in + "stub", "-o", dir / "out", archive}, "is a folder"},
        // The stub
        {"text as stub", {"--stub", in + "text-stub", "-o", out, archive}, "is not a self-extractor"},
        {"an archive as stub", {"--stub", archive, "-o", out, archive}, "is not a self-extractor"},
        {"Linux stub for a .exe", {"--stub", in + "stub", "-o", dir / "out/setup.exe", archive},
         "cannot make the Windows program"},
        {"Linux stub for a .EXE", {"--stub", in + "stub", "-o", dir / "out/SETUP.EXE", archive},
         "cannot make the Windows program"},
        {"stub and --target disagree", with({"--target", "windows", archive}), "but --target is windows"},
        {"unknown target", with({"--target", "amiga", archive}), "unknown target 'amiga'"},
        // Shortcuts and the launch
        {"link target not in the archive", with({"--link-target", "bin\\other.exe", "--start-menu", "checked", archive}),
         "--link-target 'bin\\other.exe' names no file in the archive"},
        {"link target a folder", with({"--link-target", "bin", "--desktop", "offered", archive}), "names no file"},
        {"link target without its folder", with({"--link-target", "tool.exe", "--desktop", "forced", archive}),
         "(it has 'bin/tool.exe')"},
        {"launch not in the archive", with({"--launch", "manual.txt", archive}),
         "--launch 'manual.txt' names no file in the archive"},
        {"launch not in the folder", with({"--launch", "manual.txt", "--from-dir", in + "src"}), "names no file"},
        {"link target outside the destination", with({"--link-target", "..\\tool.exe", "--start-menu", "checked", archive}),
         "'..' is not allowed"},
        {"link target with a drive", with({"--link-target", "C:\\bin\\tool.exe", "--start-menu", "checked", archive}),
         "a drive"},
        {"start menu without link target", with({"--start-menu", "checked", archive}), "needs --link-target"},
        {"desktop offered without link target", with({"--desktop", "offered", archive}), "needs --link-target"},
        {"send to forced without link target", with({"--send-to", "forced", archive}), "needs --link-target"},
        {"shortcut name with a slash", with({"--shortcut-name", "a/b", archive}), "'/' is not allowed"},
        // The destination
        {"destination with <>|", with({"--dest", "C:\\a<b>|c", archive}), "'<' is not allowed in a path"},
        {"destination with ?", with({"--dest", "Apps\\what?", archive}), "'?' is not allowed"},
        {"destination with *", with({"--dest", "Apps*", archive}), "'*' is not allowed"},
        {"destination with a quote", with({"--dest", "\"Apps\"", archive}), "'\"' is not allowed"},
        {"destination with a control character", with({"--dest", "Apps\x01", archive}), "control character 0x01"},
        {"destination with a colon", with({"--dest", "C:\\Apps:x", archive}), "colon"},
        {"destination with ..", with({"--dest", "Apps\\..\\..\\Windows", archive}), "'..'"},
        {"destination with a device", with({"--dest", "C:\\CON\\App", archive}), "device name"},
        // Archives
        {"archive with a device name", with({in + "con.lzh"}), "CON: CON is a device name"},
        {"archive with -lh8-", with({in + "minus8.lzh"}), "does not extract method -lh8-"},
        {"archive without entries", with({in + "empty.lzh"}), "no file the self-extractor would extract"},
        {"folder without files", with({"--from-dir", in + "empty"}), "no file to pack"},
        {"everything excluded", with({"--exclude", "*", "--from-dir", in + "src"}),
         "no file to pack once --exclude has left out what it matches"},
        // Options
        {"--force with --from-dir", with({"--force", "--from-dir", in + "src"}), "--force applies to ARCHIVE.lzh only"},
        {"empty --exclude", with({"--exclude", "", "--from-dir", in + "src"}), "matches nothing"},
        {"--list with --title", {"--list", archive, "--title", "x"}, "--list takes no other option"},
        {"--test with -o", {"--test", archive, "-o", out}, "--test takes no other option"},
        // Inspection of what is not a self-extracting file
        {"--show on a plain archive", {"--show", archive}, "a plain LZH archive"},
        {"--show on text", {"--show", in + "text-stub"}, "not a self-extracting file"},
        {"--list on text", {"--list", in + "text-stub"}, "neither a self-extracting file nor an LZH archive"},
        {"--test on text", {"--test", in + "text-stub"}, "neither a self-extracting file nor an LZH archive"},
    };
    // A single snapshot is taken before all the cases and compared after each one, so any case
    // that creates, changes or removes a file fails at that case. The path "../in/./archive.lzh"
    // shows that the output is compared with the archive as a resolved path, not by how it is
    // spelled.
    auto before = snapshot(dir.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = pack(c.args);
        EXPECT_NE(result.status, 0);
        // stderr must begin with the program's prefix, and nothing may reach stdout.
        EXPECT_EQ(result.err.rfind("vornsfx-pack: ", 0), 0u) << result.err;
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(snapshot(dir.path), before);
    }
}

// ---- Names Windows cannot hold ----------------------------------------------

TEST(PackChecks, FolderListsEveryNameWindowsCannotHold)
{
    TempDir dir;
    // Fourteen names give twelve lines. Each pair that differs only in case, or that becomes one
    // name in the target code page, takes one line, and Docs/a against docs/a gives two lines: one
    // for the folders and one for the files.
    std::vector<std::string> bad = {"CON", "aux.txt", "name.", "name ", "README.txt", "Readme.TXT",
                                    "what?.txt", "sub/NUL.log", "sub/tab\there", ".hidden", "Docs/a", "docs/a",
                                    "wave\xE3\x80\x9C.txt", "wave\xEF\xBD\x9E.txt"};
    for (const std::string& name : bad)
        e2e::write_file(dir / ("src/" + name), name);
    // A valid file does not save the run: one bad name is enough to refuse the whole folder.
    e2e::write_file(dir / "src/good.txt", "good");
    auto before = snapshot(dir.path);
    auto result = pack({"--stub", VORNSFX_STUB, "-o", dir / "setup", "--from-dir", dir / "src"});
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> lines = lines_of(result.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "vornsfx-pack: --from-dir " + dir / "src" + ": 12 names cannot be packed as they are:");
    std::vector<std::string> expected = {
        "  CON: CON is a device name on Windows (with or without an extension), not a file",
        "  aux.txt: aux is a device name on Windows (with or without an extension), not a file",
        "  name.: a name ending in a dot is not allowed on Windows (it would lose the dot)",
        "  name : a name ending in a space is not allowed on Windows (it would lose the space)",
        "  what?.txt: the character '?' is not allowed in names on Windows",
        "  sub/NUL.log: NUL is a device name on Windows (with or without an extension), not a file",
        "  sub/tab\there: the control character 0x09 is not allowed in names on Windows",
        "  .hidden: the self-extractor drops leading dots and would write it as 'hidden'",
        "  'README.txt' and 'Readme.TXT' differ only in case: on Windows one overwrites the other",
        "  'Docs/' and 'docs/' differ only in case: on Windows they are one folder",
        "  'Docs/a' and 'docs/a' differ only in case: on Windows one overwrites the other",
        // U+301C and U+FF5E are both 0x8160 in CP932.
        "  'wave\xE3\x80\x9C.txt' and 'wave\xEF\xBD\x9E.txt' are one name in the target code page: on Windows one "
        "overwrites the other",
    };
    // Each expected line is looked for anywhere in stderr, so order does not matter; the count
    // check that follows rules out extra lines.
    for (const std::string& line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << result.err;
    EXPECT_EQ(lines.size(), expected.size() + 1) << result.err;
    // The run was refused, so the folder is unchanged and no output exists.
    EXPECT_EQ(snapshot(dir.path), before);
}

TEST(PackChecks, ArchiveListsEveryBadNameAndMethodAndForcePacksIt)
{
    TempDir dir;
    // Nine entries at header levels 0, 1 and 2, of which only good\file.txt is clean. The other
    // eight give seven reasons, because ok.txt and OK.TXT share a single line.
    std::string archive = lzh::stored_entry("CON", "1", 0) + lzh::stored_entry("ok.txt", "2", 1) +
                          lzh::stored_entry("OK.TXT", "3", 2) + lzh::stored_entry("data.bin", "4", 0, "-lh8-") +
                          lzh::stored_entry("what?.txt", "5", 0) + lzh::stored_entry("name.", "6", 2) +
                          lzh::stored_entry("..\\up.txt", "7", 0) + lzh::stored_entry("bad\x81\x20name", "8", 0) +
                          lzh::stored_entry("good\\file.txt", "9", 2) + std::string(1, '\0');
    e2e::write_file(dir / "bad.lzh", archive);
    // Names appear with '/' where the archive holds '\', and a byte that is not valid in the code
    // page appears as a \x escape; unlike the folder case, these lines must appear in this order.
    std::vector<std::string> expected = {
        "  CON: CON is a device name on Windows (with or without an extension), not a file",
        "  data.bin: the self-extractor does not extract method -lh8- and would leave the file out",
        "  what?.txt: the character '?' is not allowed in names on Windows",
        "  name.: a name ending in a dot is not allowed on Windows (it would lose the dot)",
        "  ../up.txt: the self-extractor would write it as 'up.txt'",
        "  bad\\x81 name: the name is not valid CP932 (made by an archiver running with another code page?)",
        "  'ok.txt' and 'OK.TXT' differ only in case: on Windows one overwrites the other",
    };

    auto refused = pack({"--stub", VORNSFX_STUB, "-o", dir / "setup", dir / "bad.lzh"});
    EXPECT_EQ(refused.status, 1);
    std::vector<std::string> lines = lines_of(refused.err);
    // The header, the seven reasons, and the hint about --force.
    ASSERT_EQ(lines.size(), expected.size() + 2) << refused.err;
    EXPECT_EQ(lines[0], "vornsfx-pack: " + dir / "bad.lzh" +
                            ": 7 reasons why entries would not extract as they are on Windows:");
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i + 1], expected[i]);
    EXPECT_EQ(lines.back(), "(--force packs the archive all the same)");
    // A refused run creates no output.
    EXPECT_FALSE(e2e::exists(dir / "setup"));

    // good/file.txt, written with '/', matches the stored good\file.txt.
    auto forced = pack({"--stub", VORNSFX_STUB, "-o", dir / "setup", "--force", "--launch", "good/file.txt",
                        dir / "bad.lzh"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    lines = lines_of(forced.err);
    // With --force the same list becomes a warning without the hint, and the run succeeds.
    ASSERT_EQ(lines.size(), expected.size() + 1) << forced.err;
    EXPECT_EQ(lines[0], "vornsfx-pack: warning: " + dir / "bad.lzh" +
                            ": 7 reasons why entries would not extract as they are on Windows:");
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i + 1], expected[i]);
    std::string written = e2e::read_file(dir / "setup");
    // The archive is appended byte for byte, bad names included, at the end of the setup file.
    EXPECT_EQ(written.substr(written.size() - archive.size()), archive);
    // --force is no licence for a launch file the archive lacks.
    auto missing = pack({"--stub", VORNSFX_STUB, "-o", dir / "setup2", "--force", "--launch", "nothing.txt",
                         dir / "bad.lzh"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(contains(missing.err, "names no file")) << missing.err;
    EXPECT_FALSE(e2e::exists(dir / "setup2"));
}

TEST(PackChecks, LinkTargetAndLaunchAreComparedAsWindowsCompares)
{
    TempDir dir;
    // "ソ" ends in 0x5C in Shift-JIS, the byte of a backslash.
    e2e::write_file(dir / "a.lzh", archive_of({{"Bin\\Tool.EXE", "t"}, {"docs\\\x83\x5C\x83\x74\x83\x67.txt", "s"},
                                               {"../Read Me.txt", "r"}}, 0));
    // Every pair must match an entry. Case is ignored, '/' and '\' are treated alike, doubled and
    // leading separators and a leading ".\" are dropped, and "../" is stripped from the stored
    // name. A UTF-8 name given on the command line matches the Shift-JIS bytes in the archive, and
    // the 0x5C byte inside a character is not taken as a separator.
    struct Case {
        std::string link_target, launch;
    } cases[] = {
        {"bin\\tool.exe", "read me.txt"},
        {"BIN/TOOL.exe", ".\\Read Me.txt"},
        {"bin//tool.exe", "docs\\ソフト.TXT"},
        {"\\Bin\\Tool.EXE", "docs/ソフト.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link_target + " " + c.launch);
        // --force is needed because "../Read Me.txt" is itself a reason to refuse.
        auto result = pack({"--stub", VORNSFX_STUB, "-o", dir / "setup", "--force", "--link-target", c.link_target,
                            "--start-menu", "checked", "--launch", c.launch, dir / "a.lzh"});
        EXPECT_EQ(result.status, 0) << result.err;
    }
}

// ---- --from-dir: --exclude and symbolic links ----------------------------------

TEST(PackChecks, ExcludeLeavesOutFilesAndFolders)
{
    TempDir dir;
    // .git/ and build/ hold files that must disappear along with their folders. notes/CON would be
    // refused as a device name, so packing succeeds only if excluded names are never checked.
    for (const char* name : {".git/config", ".git/objects/ab", "build/x.o", "a.txt", "a.bak", "docs/keep.txt",
                             "docs/old.bak", "docs/sub/deep.bak", "docs/sub/deep.txt", "notes/CON"})
        e2e::write_file(dir / (std::string("src/") + name), name);
    auto result = pack({"--stub", VORNSFX_STUB, "-o", dir / "setup", "--no-config", "--from-dir", dir / "src",
                        "--exclude", ".git", "--exclude", "**/*.bak", "--exclude", "build/", "--exclude", "notes"});
    ASSERT_EQ(result.status, 0) << result.err;
    auto listed = pack({"--list", dir / "setup"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Excluded folders leave no folder entry behind either.
    EXPECT_EQ(listed_names(listed.out),
              (std::vector<std::string>{"a.txt", "docs/", "docs/keep.txt", "docs/sub/", "docs/sub/deep.txt"}))
        << listed.out;
}

TEST(PackChecks, FollowsSymbolicLinksAndNamesALoop)
{
    TempDir dir;
    e2e::write_file(dir / "src/real.txt", "real");
    e2e::write_file(dir / "elsewhere/file.txt", "linked file");
    e2e::write_file(dir / "elsewhere/folder/inside.txt", "inside a linked folder");
    // An absolute link to a file and a relative link to a folder, the relative one resolved from
    // src.
    symlink((dir / "elsewhere/file.txt").c_str(), (dir / "src/link.txt").c_str());
    symlink("../elsewhere/folder", (dir / "src/linked").c_str());
    auto result = pack({"--stub", VORNSFX_STUB, "-o", dir / "setup", "--no-config", "--from-dir", dir / "src"});
    ASSERT_EQ(result.status, 0) << result.err;
    auto listed = pack({"--list", dir / "setup"});
    // Links are packed as what they point to: link.txt as a file, and linked/ as a folder with its
    // contents.
    EXPECT_EQ(listed_names(listed.out),
              (std::vector<std::string>{"link.txt", "linked/", "linked/inside.txt", "real.txt"}))
        << listed.out;
    auto tested = pack({"--test", dir / "setup"});
    EXPECT_EQ(tested.status, 0) << tested.out;

    // A link back up the tree, and one to nothing: both named, in one run.
    mkdir((dir / "src/sub").c_str(), 0777);
    // "up" points back at src, so following it would never end.
    symlink("..", (dir / "src/sub/up").c_str());
    symlink("nowhere", (dir / "src/dangling").c_str());
    auto looped = pack({"--stub", VORNSFX_STUB, "-o", dir / "setup2", "--no-config", "--from-dir", dir / "src"});
    // Both problems are reported in the same run, and no output is written.
    EXPECT_EQ(looped.status, 1);
    EXPECT_TRUE(contains(looped.err, "sub/up: a symbolic link loop: it leads back to " + dir / "src")) << looped.err;
    EXPECT_TRUE(contains(looped.err, "dangling: a symbolic link to nothing")) << looped.err;
    EXPECT_FALSE(e2e::exists(dir / "setup2"));
    // Left out, the loop is no longer walked.
    auto excluded = pack({"--stub", VORNSFX_STUB, "-o", dir / "setup2", "--no-config", "--from-dir", dir / "src",
                          "--exclude", "sub/up", "--exclude", "dangling"});
    // Excluded paths are not followed, so neither the loop nor the dangling link is ever reached.
    EXPECT_EQ(excluded.status, 0) << excluded.err;
}

// ---- --list and --test ------------------------------------------------------

TEST(PackChecks, ListShowsEntriesLikeAnArchiver)
{
    TempDir dir;
    e2e::write_file(dir / "src/日本語.txt", "123456789");
    e2e::write_file(dir / "src/docs/empty.txt", "");
    for (const char* path : {"src/日本語.txt", "src/docs/empty.txt", "src/docs"}) {
        // A fixed timestamp for both files and the folder; together with TZ=UTC below, this makes
        // the TIME column the same on every machine.
        struct utimbuf times = {1700000000, 1700000000};
        utime((dir / path).c_str(), &times);
    }
    // Files this small are stored as -lh0-, so the packed and original sizes are equal.
    ASSERT_EQ(pack({"--stub", VORNSFX_STUB, "-o", dir / "setup", "--no-config", "--from-dir", dir / "src"}).status, 0);
    auto listed = pack({"--list", dir / "setup"}, {{"TZ", "UTC"}});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The folder row has no ratio and no CRC, and the total line sums only the files while
    // counting files and folders separately.
    EXPECT_EQ(listed.out,
              "    ORIGINAL       PACKED  RATIO  METHOD TIME                 CRC   LV  NAME\n"
              "------------ ------------ ------  ------ -------------------  ---- ---  --------------------\n"
              "           0            0         -lhd-  2023-11-14 22:13:20         2  docs/\n"
              "           0            0      -  -lh0-  2023-11-14 22:13:20  0000   2  docs/empty.txt\n"
              "           9            9 100.0%  -lh0-  2023-11-14 22:13:20  bb3d   2  日本語.txt\n"
              "------------ ------------ ------  ------ -------------------  ---- ---  --------------------\n"
              "           9            9 100.0%                                        2 files, 1 folder\n");

    // A plain archive, compressed, by another archiver.
    auto corpus = pack({"--list", CORPUS + "/lha_unix114i/h1_lh5.lzh"});
    ASSERT_EQ(corpus.status, 0) << corpus.err;
    std::vector<std::string> lines = lines_of(corpus.out);
    // The header, a rule, one entry, a rule and the total.
    ASSERT_EQ(lines.size(), 5u) << corpus.out;
    EXPECT_TRUE(contains(lines[2], " -lh5- ")) << lines[2];
    EXPECT_TRUE(contains(lines[2], "%  -lh5-")) << lines[2];
    // The corpus archive uses header level 1, which appears in the LV column.
    EXPECT_TRUE(contains(lines[2], "   1  gpl-2")) << lines[2];
}

TEST(PackChecks, TestPassesAGoodFileAndNamesEachDamagedEntry)
{
    TempDir dir;
    std::string lh5 = e2e::read_file(CORPUS + "/lha_unix114i/h2_lh5.lzh");
    // Guards the damage applied below, which lands at half of this archive's size.
    ASSERT_GT(lh5.size(), 100u);
    std::string stored = lzh::stored_entry("first.txt", "first entry", 2) +
                         lzh::stored_entry("second.txt", "second entry", 2) +
                         lzh::stored_entry("third.txt", "third entry", 2);
    // The compressed entry of the corpus archive, then three stored ones.
    std::string good = lh5.substr(0, lh5.size() - 1) + stored + std::string(1, '\0');
    // Dropping the corpus archive's last byte, the zero that ends it, lets the three stored
    // entries follow its one entry, for four files in all.
    e2e::write_file(dir / "good.lzh", good);
    ASSERT_EQ(pack({"--stub", VORNSFX_STUB, "-o", dir / "good", "--no-config", dir / "good.lzh"}).status, 0);
    // The setup file and the plain archive must both pass, with the same summary line.
    for (const std::string& file : {dir / "good", dir / "good.lzh"}) {
        auto tested = pack({"--test", file});
        EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
        EXPECT_EQ(tested.out, file + ": 4 files tested, all intact\n");
    }

    // One byte changed in the compressed data, one in the second stored file.
    std::string damaged = good;
    // Flips a bit inside the corpus entry, which the check must report under the name gpl-2.
    damaged[lh5.size() / 2] ^= 0x20;
    size_t second = damaged.find("second entry");
    // Changes the fourth byte of "second entry", which is the data of the second stored file.
    damaged[second + 3] ^= 0x01;
    e2e::write_file(dir / "damaged.lzh", damaged);
    ASSERT_EQ(pack({"--stub", VORNSFX_STUB, "-o", dir / "damaged", "--no-config", dir / "damaged.lzh"}).status, 0);
    auto tested = pack({"--test", dir / "damaged"});
    EXPECT_EQ(tested.status, 1);
    std::vector<std::string> lines = lines_of(tested.out);
    // One line for each damaged entry, in archive order, then the count; the first and third
    // stored files pass without any line.
    ASSERT_EQ(lines.size(), 3u) << tested.out;
    EXPECT_EQ(lines[0].rfind("gpl-2: damaged: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("second.txt: damaged: CRC ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], dir / "damaged" + ": 2 of 4 files cannot be extracted intact");

    // A method the self-extractor does not extract cannot pass either.
    e2e::write_file(dir / "minus8.lzh", lzh::stored_entry("data.bin", "x", 0, "-lh8-") + std::string(1, '\0'));
    auto skipped = pack({"--test", dir / "minus8.lzh"});
    // An entry the self-extractor would skip counts as a failure.
    EXPECT_EQ(skipped.status, 1);
    EXPECT_TRUE(contains(skipped.out, "data.bin: not extracted: the self-extractor does not know method -lh8-"))
        << skipped.out;
}

TEST(PackChecks, ShowSaysWhenAFileHasNoBlock)
{
    TempDir dir;
    std::string stub = e2e::read_file(VORNSFX_STUB);
    // resize pads the stub with zeros up to STUB_SIZE, so the next byte sits where the
    // configuration block is read.
    stub.resize(STUB_SIZE, '\0');
    e2e::write_file(dir / "plain.lzh", archive_of({{"a.txt", "a"}}));
    // Long enough to reach past the stub region, but it does not begin with a stub.
    e2e::write_file(dir / "text", std::string(STUB_SIZE + 100, 'x'));
    // The zero byte means no configuration, and the bytes after it are not an LZH archive.
    e2e::write_file(dir / "no-archive", stub + std::string(1, '\0') + "no archive here");
    struct Case {
        std::string file, message;
    } cases[] = {
        {dir / "plain.lzh", "a plain LZH archive, not a self-extracting file: it has no configuration block"},
        {dir / "text", "not a self-extracting file (it does not begin with a self-extractor"},
        {dir / "no-archive", "no LZH archive follows what would be its configuration block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto shown = pack({"--show", c.file});
        EXPECT_EQ(shown.status, 1);
        EXPECT_EQ(shown.out, "");
        EXPECT_TRUE(contains(shown.err, c.message)) << shown.err;
    }
}

// ---- Signals ------------------------------------------------------------------

TEST(PackChecks, SignalWhilePackingLeavesNoFileBehind)
{
    TempDir dir;
    // A large file with nothing on the disk: packing it takes long enough
    // to be interrupted.
    std::string big = dir / "src/big.bin";
    e2e::write_file(big, "");
    // truncate makes a sparse 2000 MiB file, large enough to take a while to pack without taking
    // up disk space.
    ASSERT_EQ(truncate(big.c_str(), 2000ll * 1024 * 1024), 0);
    mkdir((dir / "out").c_str(), 0777);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // An ignored disposition inherited from this process would survive exec and keep the
            // signal from stopping the packer, so the child resets it first.
            signal(number, SIG_DFL);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            // execl starts the packer directly as the child, so kill reaches the packer itself
            // rather than a shell.
            execl(VORNSFX_PACK, VORNSFX_PACK, "--stub", VORNSFX_STUB, "-o", (dir / "out/setup").c_str(),
                  "--no-config", "--from-dir", (dir / "src").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait for the temporary, then interrupt.
        bool seen = false;
        // Checks out/ every 0.5 ms for up to 20,000 rounds, about ten seconds, until the packer's
        // temporary file appears; only then is the signal sent.
        for (int i = 0; i < 20000 && !seen; ++i) {
            seen = !std::filesystem::is_empty(dir / "out");
            if (!seen)
                usleep(500);
        }
        kill(child, number);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(seen) << "no temporary appeared";
        // After cleaning up, the packer must die from the signal it received rather than exit
        // normally.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the packer finished before the signal; status " << status;
        EXPECT_EQ(WTERMSIG(status), number);
        // Nothing may remain in out/: neither the temporary file nor a partial setup file.
        EXPECT_EQ(e2e::list_tree(dir / "out"), std::vector<std::string>{});
    }
}

// ---- Install ----------------------------------------------------------------------

TEST(PackInstall, InstalledPackerFindsItsStubs)
{
    TempDir dir;
    std::string prefix = dir / "prefix";
    // Installs the native build into an empty prefix; the Windows build is installed on top only
    // when its folder holds vornsfx.exe.
    auto native = e2e::run({VORNSFX_CMAKE, "--install", VORNSFX_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(native.status, 0) << native.out << native.err;
    bool windows = e2e::exists(std::string(VORNSFX_WIN32_DIR) + "/vornsfx.exe");
    if (windows) {
        auto win32 = e2e::run({VORNSFX_CMAKE, "--install", VORNSFX_WIN32_DIR, "--prefix", prefix});
        ASSERT_EQ(win32.status, 0) << win32.out << win32.err;
    }
    std::string packer = prefix + "/bin/vornsfx-pack";
    ASSERT_TRUE(e2e::exists(packer));
    ASSERT_TRUE(e2e::exists(prefix + "/lib/vornsfx/vornsfx"));
    // The Linux stub is installed under lib/vornsfx unchanged.
    EXPECT_EQ(e2e::read_file(prefix + "/lib/vornsfx/vornsfx"), e2e::read_file(VORNSFX_STUB));

    auto version = e2e::run({packer, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vornsfx-pack " VORNSFX_VERSION "\n");

    // The man page documents every option of the help text.
    std::string man = e2e::read_file(prefix + "/share/man/man1/vornsfx-pack.1");
    auto help = e2e::run({packer, "--help"});
    std::istringstream words(help.out);
    int options = 0;
    // Every word of --help that starts with "--" and has at least three characters counts as an
    // option, except words containing '|', '[' or ']'. Trailing punctuation is trimmed, so
    // "--level," becomes "--level".
    for (std::string word; words >> word;) {
        if (word.rfind("--", 0) != 0 || word.size() < 3 || word.find_first_of("|[]") != std::string::npos)
            continue;
        while (strchr(",.:;)'", word.back()) != nullptr)
            word.pop_back();
        std::string escaped;
        // The man page writes each '-' as "\-", so "--level" is looked for as "\-\-level".
        for (char c : word)
            escaped += c == '-' ? "\\-" : std::string(1, c);
        EXPECT_TRUE(contains(man, escaped)) << word;
        ++options;
    }
    // Requiring more than 20 options catches a help text that parses to almost nothing.
    EXPECT_GT(options, 20);

    // Packing without --stub: the Linux stub for --target linux ...
    e2e::write_file(dir / "src/readme.txt", "read me\n");
    // .keep exists only to create run/, the folder the setup file extracts into.
    e2e::write_file(dir / "run/.keep", "");
    // Without --stub, --target linux picks the stub installed beside the packer, and that stub
    // must be the setup file's first bytes.
    auto linux_packed = e2e::run({packer, "--target", "linux", "-o", dir / "setup", "--no-config",
                                  "--from-dir", dir / "src"});
    ASSERT_EQ(linux_packed.status, 0) << linux_packed.err;
    std::string stub = e2e::read_file(VORNSFX_STUB);
    EXPECT_EQ(e2e::read_file(dir / "setup").substr(0, stub.size()), stub);
    // Run inside run/, the setup file extracts readme.txt there.
    auto ran = e2e::run({dir / "setup"}, {.cwd = dir / "run", .timeout_seconds = 30});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(e2e::read_file(dir / "run/readme.txt"), "read me\n");

    // ... and the Windows one by default.
    auto windows_packed = e2e::run({packer, "-o", dir / "setup.exe", "--from-dir", dir / "src"});
    // With no Windows build installed, the default target must fail with a clear message, and the
    // rest is skipped.
    if (!windows) {
        EXPECT_NE(windows_packed.status, 0);
        EXPECT_TRUE(contains(windows_packed.err, "no installed Windows stub")) << windows_packed.err;
        GTEST_SKIP() << "no Windows build in " VORNSFX_WIN32_DIR;
    }
    ASSERT_EQ(windows_packed.status, 0) << windows_packed.err;
    std::string exe = e2e::read_file(std::string(VORNSFX_WIN32_DIR) + "/vornsfx.exe");
    // Otherwise setup.exe begins with the Windows stub and passes the packer's own --test.
    EXPECT_EQ(e2e::read_file(dir / "setup.exe").substr(0, exe.size()), exe);
    auto tested = e2e::run({packer, "--test", dir / "setup.exe"});
    EXPECT_EQ(tested.status, 0) << tested.out;
}
