// The packer's checks on their own: Windows' rules for names and paths,
// names compared as Windows compares them, the self-extractor's cleaning
// seen from the packer, --exclude globs, telling the stubs apart, and the
// temporary output removed on a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tools/pack/codepage.h"
#include "tools/pack/exclude.h"
#include "tools/pack/failure.h"
#include "tools/pack/names.h"
#include "tools/pack/output.h"
#include "tools/pack/stub.h"

using namespace pack;

// ---- Names Windows can hold -----------------------------------------------

TEST(PackNames, WindowsNameRules)
{
    // Each row pairs a name with a fragment that must appear in windows_name_problem's reason. A
    // device name counts before the first dot and before trailing spaces, as "prn .txt" shows.
    // COM0 counts, while COM10, LPT, con2 and CONSOLE do not. A trailing dot or space is refused
    // on its own.
    struct Case {
        std::string name;
        std::string problem;  // part of the reason; empty: allowed
    } cases[] = {
        {"readme.txt", ""},
        {"日本語.txt", ""},
        {"CONSOLE", ""},
        {"con2", ""},
        {"CON.", "ending in a dot"},
        {".profile", ""},  // Windows holds it; the self-extractor's cleaning is checked elsewhere
        {"CON", "CON is a device name"},
        {"con", "con is a device name"},
        {"Aux.txt", "Aux is a device name"},
        {"nul.tar.gz", "nul is a device name"},
        {"PRN ", "ending in a space"},
        {"prn .txt", "prn is a device name"},
        {"COM1", "COM1 is a device name"},
        {"lpt9.log", "lpt9 is a device name"},
        {"COM0", "COM0 is a device name"},
        {"COM\xC2\xB9", "is a device name"},
        {"COM10", ""},
        {"LPT", ""},
        {"name.", "ending in a dot"},
        {"name ", "ending in a space"},
        {"a<b", "'<'"},
        {"a>b", "'>'"},
        {"a:b", "':'"},
        {"a\"b", "'\"'"},
        {"a|b", "'|'"},
        {"a?b", "'?'"},
        {"a*b", "'*'"},
        {"a\\b", "'\\'"},
        {"a/b", "'/'"},
        {"tab\there", "control character 0x09"},
        {"", "empty"},
    };
    // An empty fragment means the reason must come back empty. Otherwise only a substring is
    // checked, so a reason may carry more words, such as the quoted character or the hex code of a
    // control character.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem = windows_name_problem(c.name);
        if (c.problem.empty())
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

// Destinations follow the same character rules as names, but a colon is allowed only as a letter
// drive at the start. "C:\\x:y", "1:\\x" and "app:stream" are refused, while "d:/apps/vorn" and a
// "\\\\server\\share" path pass.
TEST(PackNames, DestinationRules)
{
    struct Case {
        std::string destination;
        std::string problem;
    } cases[] = {
        {"", ""},
        {"Vorn\\Sample", ""},
        {"C:\\Program Files\\Vorn", ""},
        {"d:/apps/vorn", ""},
        {"\\\\server\\share\\app", ""},
        {"ツール\\表示", ""},
        {"C:\\a<b>|c", "'<'"},
        {"app|x", "'|'"},
        {"what?", "'?'"},
        {"a*", "'*'"},
        {"say \"hi\"", "'\"'"},
        {"line\nbreak", "control character 0x0A"},
        {"C:\\x:y", "colon"},
        {"1:\\x", "colon"},
        {"app:stream", "colon"},
        {"..\\x", "'..'"},
        {"a/../b", "'..'"},
        {"C:\\apps\\..", "'..'"},
        {"C:\\apps\\CON\\x", "device name"},
        {"lpt1.dir", "device name"},
    };
    // '..' is refused with either separator, even as the last component. A device name is refused
    // in any component, including one with an extension such as "lpt1.dir".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        std::string problem = destination_problem(c.destination);
        if (c.problem.empty())
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

// The split works on both separators and drops ".", empty components and a leading separator, so
// ".\\bin//tool.exe" gives {"bin", "tool.exe"}. The second argument is the option quoted in
// refusals.
TEST(PackNames, RelativePathsStayInsideTheDestination)
{
    EXPECT_EQ(relative_path_components("bin\\tool.exe", "--launch"),
              (std::vector<std::string>{"bin", "tool.exe"}));
    EXPECT_EQ(relative_path_components(".\\bin//tool.exe", "--launch"),
              (std::vector<std::string>{"bin", "tool.exe"}));
    EXPECT_EQ(relative_path_components("\\readme.txt", "--launch"), (std::vector<std::string>{"readme.txt"}));
    // '..' is refused rather than resolved, so "bin\\..\\..\\x.exe" fails as a whole. A path with
    // only separators and "." components, such as "\\.\\", names no file.
    struct Case {
        std::string path, message;
    } refused[] = {
        {"..\\x.exe", "'..' is not allowed"},
        {"bin\\..\\..\\x.exe", "'..' is not allowed"},
        {"C:\\x.exe", "a drive"},
        {"a?.exe", "'?'"},
        {"bin\\CON.exe", "CON is a device name"},
        {"tool.exe.", "ending in a dot"},
        {"", "names no file"},
        {"\\.\\", "names no file"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path);
        try {
            relative_path_components(c.path, "--link-target");
            ADD_FAILURE() << "accepted";
        } catch (const Failure& e) {
            std::string message = e.what();
            // rfind at position 0 checks that the message starts with the option and the quoted
            // path, for example "--link-target '..\\x.exe'".
            EXPECT_EQ(message.rfind("--link-target '" + c.path + "'", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
    }
}

// Folding makes names equal across case in full-width Latin, accented Greek, Cyrillic and Roman
// numeral letters. Kana of different widths and a trailing space keep names apart. The last check
// shows that ASCII folds to upper case and that a byte which is no UTF-8 passes through unchanged.
TEST(PackNames, FoldingComparesAsWindowsDoes)
{
    EXPECT_EQ(fold_case("Readme.TXT"), fold_case("README.txt"));
    EXPECT_EQ(fold_case("ＡＢＣ"), fold_case("ａｂｃ"));  // full-width Latin
    EXPECT_EQ(fold_case("Ωμέγα"), fold_case("ΩΜΈΓΑ"));
    EXPECT_EQ(fold_case("Привет"), fold_case("пРИВЕТ"));
    EXPECT_EQ(fold_case("ⅰⅱ"), fold_case("ⅠⅡ"));  // Roman numerals, in CP932
    EXPECT_NE(fold_case("ア"), fold_case("ｱ"));  // full- and half-width kana differ
    EXPECT_NE(fold_case("a.txt"), fold_case("a.txt "));
    EXPECT_EQ(fold_case("\xFF" "a"), "\xFF" "A");  // bytes that are no UTF-8 stay
}

// Unlike the packer's own checks, this cleaning never throws in these cases. It drops a drive, a
// leading separator, "." and empty components. It also drops ".." or a leading dot and sets
// renamed for them, so "../../etc/x" becomes {"etc", "x"}.
TEST(PackNames, CleaningAsTheSelfExtractorDoes)
{
    CodePage cp932("CP932");
    struct Case {
        std::string path;
        std::vector<std::string> components;
        bool renamed;
        bool converts;
    } cases[] = {
        {"dir/file.txt", {"dir", "file.txt"}, false, true},
        {"dir\\file.txt", {"dir", "file.txt"}, false, true},
        {"/abs/x", {"abs", "x"}, false, true},
        {"C:/x/y", {"x", "y"}, false, true},
        {"./a/./b", {"a", "b"}, false, true},
        {"a//b", {"a", "b"}, false, true},
        {"dir/", {"dir"}, false, true},
        {"../../etc/x", {"etc", "x"}, true, true},
        {"a/../b", {"a", "b"}, true, true},
        {".cfg", {"cfg"}, true, true},
        {"a/.cfg", {"a", "cfg"}, true, true},
        // "ソ" ends in 0x5C: not a separator.
        {"bin\\\x83\x5C\x83\x74\x83\x67.exe", {"bin", "ソフト.exe"}, false, true},
        {"bad\x81\x20name", {"bad\\x81 name"}, false, false},
    };
    // Paths are read as CP932, so a trail byte of 0x5C stays inside its character. A pair that
    // does not convert leaves converts false, and its byte appears as a "\\x81" escape in the
    // component.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CleanedPath cleaned = clean_entry_path(c.path, cp932);
        EXPECT_EQ(cleaned.components, c.components);
        EXPECT_EQ(cleaned.renamed, c.renamed);
        EXPECT_EQ(cleaned.converts, c.converts);
    }
}

TEST(PackNames, ClashesAreReportedOnce)
{
    // add takes the components of one entry and whether it is a folder. problems() must equal the
    // list below exactly, one line per clash, in the order the clashing entries were added.
    NameClashes clashes;
    clashes.add({"README.txt"}, false);
    clashes.add({"Readme.TXT"}, false);
    clashes.add({"Docs", "a.txt"}, false);
    // The second and third entries under "docs" clash with "Docs" as folders only once between
    // them.
    clashes.add({"docs", "b.txt"}, false);
    clashes.add({"docs", "c.txt"}, false);
    clashes.add({"dup.txt"}, false);
    clashes.add({"dup.txt"}, false);
    clashes.add({"thing"}, false);
    clashes.add({"Thing", "inside"}, false);
    // An entry added as a folder and then used as the parent of another entry is no clash.
    clashes.add({"folder"}, true);
    clashes.add({"folder", "x"}, false);
    std::vector<std::string> expected = {
        "'README.txt' and 'Readme.TXT' differ only in case: on Windows one overwrites the other",
        "'Docs/' and 'docs/' differ only in case: on Windows they are one folder",
        "'dup.txt' is in the archive twice: the second overwrites the first",
        "'thing' and 'Thing/': Windows cannot hold a file and a folder of the same name",
    };
    EXPECT_EQ(clashes.problems(), expected);
}

// ---- --exclude ------------------------------------------------------------

TEST(PackExclude, GlobsMatchWholeRelativePaths)
{
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        {".git", ".git", true},
        {".git", "sub/.git", false},
        {"**/.git", "sub/.git", true},
        {"**/.git", ".git", true},
        {"*.bak", "a.bak", true},
        {"*.bak", "docs/a.bak", false},
        {"**/*.bak", "docs/deep/a.bak", true},
        {"**.bak", "docs/a.bak", true},
        {"docs/*", "docs/a.txt", true},
        {"docs/*", "docs/sub/a.txt", false},
        {"docs/**", "docs/sub/a.txt", true},
        {"docs/**", "docs", false},
        {"a/**/b", "a/b", true},
        {"a/**/b", "a/x/y/b", true},
        {"a/**/b", "a/xb", false},
        {"?.txt", "a.txt", true},
        {"?.txt", "日.txt", true},
        {"?.txt", "ab.txt", false},
        {"[abc].txt", "b.txt", true},
        {"[!abc].txt", "b.txt", false},
        {"[a-c]x", "cx", true},
        {"[", "[", true},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"build", "build", true},
        {"*", "a/b", false},
    };
    // Each pattern must match the whole relative path with '/' separators, so ".git" does not
    // match "sub/.git". A lone "[" is literal, and a backslash makes the next character literal.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.path);
        EXPECT_EQ(glob_match(c.pattern, c.path), c.matches);
    }
}

// A trailing slash limits a pattern to folders, which excluded's second argument tells. A leading
// "./" or "/" anchors the pattern at the top, so "/top" does not match "sub/top". A pattern of
// just "/" and an empty one make the constructor throw.
TEST(PackExclude, TrailingSlashMeansFoldersOnly)
{
    Excludes e({"build/", "./notes.txt", "/top"});
    EXPECT_TRUE(e.excluded("build", true));
    EXPECT_FALSE(e.excluded("build", false));
    EXPECT_TRUE(e.excluded("notes.txt", false));
    EXPECT_TRUE(e.excluded("top", false));
    EXPECT_FALSE(e.excluded("sub/top", false));
    EXPECT_THROW(Excludes({"/"}), Failure);
    EXPECT_THROW(Excludes({""}), Failure);
}

// ---- Stubs ----------------------------------------------------------------

namespace {

// A PE header behind a 64-byte MS-DOS header.
std::string pe(unsigned machine, unsigned characteristics, unsigned magic)
{
    // Only the 26 bytes after the MS-DOS header are written: the signature, the machine at +4, the
    // characteristics at +22 and the optional header's magic at +24. The cases below differ only
    // in those three values.
    std::string b(0x40 + 26, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    // Offset 0x3C points to the PE signature right after the 64-byte MS-DOS header.
    b[0x3C] = 0x40;
    b.replace(0x40, 4, std::string("PE\0\0", 4));
    auto put16 = [&](size_t at, unsigned v) {
        b[at] = static_cast<char>(v & 0xFF);
        b[at + 1] = static_cast<char>(v >> 8);
    };
    put16(0x40 + 4, machine);
    put16(0x40 + 22, characteristics);
    put16(0x40 + 24, magic);
    return b;
}

// The 64-bit little-endian ELF header holds its type at offset 16 and the low byte of its entry
// point at 24. Everything else stays zero, so an entry of 0 means no entry point.
std::string elf(unsigned type, unsigned char entry)
{
    std::string b(64, '\0');
    b.replace(0, 4, "\x7F" "ELF");
    b[4] = 2;  // 64-bit
    b[5] = 1;  // little-endian
    b[16] = static_cast<char>(type);
    b[24] = static_cast<char>(entry);
    return b;
}

}  // namespace

// Only a 32-bit Windows executable (i386, PE32, no DLL bit) and an ELF of type 2 or 3 are
// accepted. A 64-bit program, a DLL with characteristics bit 0x2000, a bare MS-DOS header, an ELF
// object, text and empty input are refused.
TEST(PackStub, KindIsToldByTheBytes)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        StubKind kind;
    } cases[] = {
        {"32-bit Windows program", pe(0x14C, 0x0102, 0x10B), true, StubKind::WINDOWS},
        {"64-bit Windows program", pe(0x8664, 0x0022, 0x20B), false, StubKind::WINDOWS},
        {"Windows DLL", pe(0x14C, 0x2102, 0x10B), false, StubKind::WINDOWS},
        {"MS-DOS program", std::string("MZ") + std::string(100, '\0'), false, StubKind::WINDOWS},
        {"ELF program", elf(2, 0x40), true, StubKind::LINUX},
        {"position-independent ELF program", elf(3, 0x40), true, StubKind::LINUX},
        {"ELF object", elf(1, 0), false, StubKind::LINUX},
        {"text", "#!/bin/sh\necho hello\n", false, StubKind::LINUX},
        {"nothing", "", false, StubKind::LINUX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // kind starts as LINUX, so the WINDOWS case passes only if detect_stub_kind writes the
        // kind. Every refusal must leave a reason in why.
        StubKind kind = StubKind::LINUX;
        std::string why;
        EXPECT_EQ(detect_stub_kind(c.bytes, &kind, &why), c.ok) << why;
        if (c.ok)
            EXPECT_EQ(kind, c.kind);
        else
            EXPECT_NE(why, "");
    }
}

// An output name ending in ".exe", in any case, needs the Windows stub. A target of "linux" or
// "windows" must match the stub's kind, an empty target follows the stub, and an unknown target
// name is refused.
TEST(PackStub, OutputNamedExeNeedsTheWindowsStub)
{
    std::string windows = pe(0x14C, 0x0102, 0x10B);
    std::string linux_stub = elf(2, 0x40);
    EXPECT_EQ(check_stub(windows, "w", "", "setup.exe"), StubKind::WINDOWS);
    EXPECT_EQ(check_stub(linux_stub, "l", "", "setup"), StubKind::LINUX);
    EXPECT_EQ(check_stub(linux_stub, "l", "linux", "setup.run"), StubKind::LINUX);
    EXPECT_THROW(check_stub(linux_stub, "l", "", "Setup.EXE"), Failure);
    EXPECT_THROW(check_stub(windows, "w", "linux", "setup"), Failure);
    EXPECT_THROW(check_stub(linux_stub, "l", "windows", "setup"), Failure);
    EXPECT_THROW(check_stub("plain text", "t", "", "setup"), Failure);
    EXPECT_THROW(parse_target("macos"), Failure);
}

// ---- The temporary output and signals -------------------------------------

TEST(PackOutputFile, SignalRemovesTheTemporary)
{
    // Each signal is raised in a forked child, so it ends the child and not the test. SIG_DFL
    // resets the action first. The parent checks that the child died of that very signal and that
    // nothing, neither out.sfx nor a temporary, is left in the folder.
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        char folder[] = "/tmp/vornsfx-signal-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        std::string out = std::string(folder) + "/out.sfx";
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(number, SIG_DFL);
            OutputFile file(out);
            file.write("some bytes");
            kill(getpid(), number);
            _exit(0);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), number);
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        std::filesystem::remove_all(folder);
    }
}
