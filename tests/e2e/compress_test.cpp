// Folders packed with every method and a range of levels come out exactly,
// from our own stub and from three independent LZH readers run as black
// boxes (lhasa, 7-Zip, the Java library); the packed bytes do not depend
// on the number of threads; a failed run leaves nothing behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// The stub takes this many bytes. In each setup file the single byte after it is the configuration
// block, which --no-config leaves as one byte, so the LZH archive starts at STUB_SIZE + 1.
const size_t STUB_SIZE = VORNSFX_PAYLOAD_OFFSET;

// A fresh temporary folder that is removed with all of its contents when the object goes out of
// scope; operator/ joins a name under it.
struct TempDir {
    std::string path = e2e::make_temp_dir("vornsfx-compress");
    ~TempDir() { e2e::remove_tree(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Asks the shell whether the program is on PATH; command -v exits with 0 only when it finds it.
bool have(const char* program)
{
    return system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// The seed is fixed at 1, so every run packs the same words. When rng() % 9 is zero, roughly one
// word in nine, the word ends a line with ".\r\n" instead of a space.
std::string text(size_t size)
{
    static const char* const words[] = {"setup", "extracts", "the", "files", "into", "a", "folder", "of",
                                        "your", "choice", "and", "creates", "shortcuts", "readme", "version"};
    std::mt19937 rng(1);
    std::string s;
    while (s.size() < size)
        s += std::string(words[rng() % std::size(words)]) + (rng() % 9 ? " " : ".\r\n");
    return s.substr(0, size);
}

// Bytes taken straight from a generator seeded with 2 do not shrink, so the packer stores them
// rather than compressing them.
std::string random_bytes(size_t size)
{
    std::mt19937 rng(2);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// The source folder: a program larger than one piece of the encoder, text,
// long runs, bytes that do not shrink, an empty and a one-byte file, and
// folders with and without files.
struct Source {
    std::vector<std::pair<std::string, std::string>> files;
    explicit Source(const std::string& root)
    {
        // The packer binary is doubled until it reaches 1,300,000 bytes and is then cut to that
        // size, so the file's size does not depend on the build. With the other files the total is
        // 1,300,000 + 200,000 + 300,000 + 40,000 + 0 + 1 = 1,840,001 bytes, which the packer's
        // summary must report.
        std::string program = e2e::read_file(VORNSFX_PACK);
        while (program.size() < 1300000)
            program += program;
        files = {
            {"program.exe", program.substr(0, 1300000)},
            {"docs/readme.txt", text(200000)},
            {"docs/zeros.bin", std::string(300000, '\0')},
            {"random.bin", random_bytes(40000)},
            {"empty.txt", ""},
            {"one.txt", "x"},
        };
        for (const auto& [name, data] : files)
            e2e::write_file(root + "/" + name, data);
        std::filesystem::create_directories(root + "/empty folder");
    }
};

// Empty fields between separators are kept, but a trailing separator adds no empty part: "a\tb\n"
// split on '\n' gives just one part.
std::vector<std::string> split(const std::string& s, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = s.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(s.substr(start, at - start));
    if (start < s.size())
        parts.push_back(s.substr(start));
    return parts;
}

void expect_same_tree(const std::string& got, const std::string& want)
{
    // The sorted listings must match first, so a missing or extra entry stops the comparison
    // before any file is read; folders, which end in '/', are compared by name only.
    ASSERT_EQ(e2e::list_tree(got), e2e::list_tree(want));
    for (const std::string& name : e2e::list_tree(want)) {
        if (name.back() != '/') {
            EXPECT_TRUE(e2e::read_file(got + "/" + name) == e2e::read_file(want + "/" + name)) << name;
        }
    }
}

TEST(PackCompress, EveryMethodAndLevelExtractsWithEveryReader)
{
    TempDir dir;
    Source source(dir / "src");
    const std::string classes = VORNSFX_JLHA_CLASSES;
    const bool java = have("java") && e2e::exists(VORNSFX_JLHA_JAR) && e2e::exists(classes + "/ListAndExtract.class");
    // A missing reader is recorded as a failure, but the loop still runs with the readers that are
    // present.
    if (!have("lhasa") || !have("7z") || !java)
        ADD_FAILURE() << "lhasa, 7z and java with the Java library are needed (scripts/deps.sh installs them)";

    // Nine builds, one for each method at levels 1, 6 and 9, each into its own work folder.
    for (const char* method : {"lh5", "lh6", "lh7"}) {
        for (const char* level : {"1", "6", "9"}) {
            SCOPED_TRACE(std::string(method) + " level " + level);
            std::string work = dir / (std::string(method) + "-" + level);
            std::filesystem::create_directories(work);
            auto packed = e2e::run({VORNSFX_PACK, "--stub", VORNSFX_STUB, "-o", work + "/setup", "--no-config",
                                    "--method", method, "--level", level, "--from-dir", dir / "src"});
            ASSERT_EQ(packed.status, 0) << packed.err;
            EXPECT_EQ(packed.err, "");  // no progress bar without a terminal
            EXPECT_NE(packed.out.find("6 files, 1,840,001 bytes in, "), std::string::npos) << packed.out;
            std::string archive = work + "/archive.lzh";
            // Skipping the stub and the configuration byte leaves a plain .lzh file for the other
            // readers.
            e2e::write_file(archive, e2e::read_file(work + "/setup").substr(STUB_SIZE + 1));

            std::filesystem::create_directories(work + "/ours");
            // Our stub extracts into its current directory, so it runs in an empty folder that
            // must end up equal to the source.
            auto ours = e2e::run({work + "/setup"}, {.cwd = work + "/ours"});
            EXPECT_EQ(ours.status, 0) << ours.err;
            expect_same_tree(work + "/ours", dir / "src");

            if (have("lhasa")) {
                // e2e::run uses execve, which does not search PATH, so the reader's name goes to
                // sh as $0 and exec looks it up there; "$@" passes the remaining arguments through
                // untouched.
                auto r = e2e::run({"/bin/sh", "-c", "exec \"$0\" \"$@\"", "lhasa", "-xfq2w=" + work + "/lhasa", archive});
                EXPECT_EQ(r.status, 0) << r.err << r.out;
                expect_same_tree(work + "/lhasa", dir / "src");
            }
            if (have("7z")) {
                auto r = e2e::run({"/bin/sh", "-c", "exec \"$0\" \"$@\"", "7z", "x", "-y", "-o" + work + "/7z", archive});
                EXPECT_EQ(r.status, 0) << r.err << r.out;
                expect_same_tree(work + "/7z", dir / "src");
            }
            if (java) {
                auto r = e2e::run({"/bin/sh", "-c", "exec java -cp \"$0:$1\" ListAndExtract \"$2\" \"$3\"",
                                   VORNSFX_JLHA_JAR, classes, archive, work + "/java"},
                                  {.env = {{"LC_ALL", "C.UTF-8"}}});
                EXPECT_EQ(r.status, 0) << r.err;
                expect_same_tree(work + "/java", dir / "src");
                // What did not shrink is stored; the rest carries the method.
                for (const std::string& line : split(r.out, '\n')) {
                    // Each line of output holds seven tab-separated fields: the method comes
                    // first, then the packed size and the original size, and the name comes last.
                    std::vector<std::string> f = split(line, '\t');
                    ASSERT_EQ(f.size(), 7u) << line;
                    bool stored = f[6] == "random.bin" || f[6] == "one.txt" || f[6] == "empty.txt";
                    // Folders carry -lhd-, the three files that cannot shrink are stored as -lh0-,
                    // and every other file must carry the method that was asked for.
                    std::string expected = f[6].back() == '/' ? "-lhd-" : stored ? "-lh0-" : "-" + std::string(method) + "-";
                    EXPECT_EQ(f[0], expected) << line;
                    if (f[0] != "-lhd-") {
                        // A stored entry keeps its size, while a compressed one must come out
                        // strictly smaller than the original.
                        EXPECT_TRUE(stored ? f[1] == f[2] : std::stoul(f[1]) < std::stoul(f[2])) << line;
                    }
                }
            }
        }
    }
}

TEST(PackCompress, ShortRunsEndWhereEveryReaderFindsThem)
{
    // Files of a few repeated bytes pack into a handful of very short
    // codes, so that many of them would end on a byte boundary, which one
    // reader cannot take, while another takes any byte behind the last code
    // for damage.
    const std::string classes = VORNSFX_JLHA_CLASSES;
    if (!have("7z") || !have("java") || !e2e::exists(classes + "/ListAndExtract.class"))
        GTEST_SKIP() << "7z and java with the Java library are needed";
    TempDir dir;
    std::mt19937 rng(3);
    // Sixty files, each made of one pattern of one to three bytes, with values from 0 to 3,
    // repeated until it reaches a random size between 600 and 20,599 bytes.
    for (int i = 0; i < 60; ++i) {
        std::string pattern(1 + rng() % 3, '\0');
        for (char& c : pattern)
            c = static_cast<char>(rng() % 4);
        std::string data;
        for (size_t size = 600 + rng() % 20000; data.size() < size;)
            data += pattern;
        e2e::write_file(dir / ("src/" + std::to_string(i) + ".bin"), data);
    }
    for (const char* method : {"lh5", "lh7"}) {
        SCOPED_TRACE(method);
        auto packed = e2e::run({VORNSFX_PACK, "--stub", VORNSFX_STUB, "-o", dir / "setup", "--no-config", "--method",
                                method, "--from-dir", dir / "src"});
        ASSERT_EQ(packed.status, 0) << packed.err;
        std::string archive = dir / "archive.lzh";
        e2e::write_file(archive, e2e::read_file(dir / "setup").substr(STUB_SIZE + 1));
        // 7z t checks every entry without extracting anything.
        auto tested = e2e::run({"/bin/sh", "-c", "exec 7z t \"$0\"", archive});
        EXPECT_EQ(tested.status, 0) << tested.out;
        // The Java output folder is cleared between methods, so files left by the lh5 round cannot
        // hide a file missing from the lh7 round.
        e2e::remove_tree(dir / "java");
        auto r = e2e::run({"/bin/sh", "-c", "exec java -cp \"$0:$1\" ListAndExtract \"$2\" \"$3\"", VORNSFX_JLHA_JAR,
                           classes, archive, dir / "java"});
        EXPECT_EQ(r.status, 0) << r.err;
        expect_same_tree(dir / "java", dir / "src");
    }
}

TEST(PackCompress, BytesDoNotDependOnTheThreads)
{
    TempDir dir;
    Source source(dir / "src");
    std::string first;
    // Level 7 with 1, 2 and 5 threads; the whole setup file, stub and block included, must be byte
    // for byte the same as the first one.
    for (const char* threads : {"1", "2", "5"}) {
        SCOPED_TRACE(threads);
        std::string out = dir / (std::string("setup-") + threads);
        auto packed = e2e::run({VORNSFX_PACK, "--stub", VORNSFX_STUB, "-o", out, "--no-config", "--level", "7",
                                "--threads", threads, "--from-dir", dir / "src"});
        ASSERT_EQ(packed.status, 0) << packed.err;
        std::string bytes = e2e::read_file(out);
        if (first.empty())
            first = bytes;
        EXPECT_TRUE(bytes == first);
    }
}

TEST(PackCompress, AnOutputThatCannotBeWrittenLeavesNothing)
{
    // A file size limit stands in for a full disk: writing past it fails
    // (the signal it would raise is ignored, as the shell passes it on).
    TempDir dir;
    Source source(dir / "src");
    std::filesystem::create_directories(dir / "out");
    // lh0 stores the 1,840,001 bytes of the source uncompressed, far past the size limit, so
    // writing fails partway through. "sh" fills $0, and "$@" is the packer with its arguments.
    auto r = e2e::run({"/bin/sh", "-c", "ulimit -f 400 && trap '' XFSZ && exec \"$@\"", "sh", VORNSFX_PACK,
                       "--stub", VORNSFX_STUB, "-o", dir / "out/setup", "--no-config", "--method", "lh0",
                       "--from-dir", dir / "src"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("vornsfx-pack: cannot write " + dir / "out/setup"), std::string::npos) << r.err;
    // The output folder must be empty: neither the named output nor any temporary file may remain.
    EXPECT_EQ(e2e::list_tree(dir / "out"), std::vector<std::string>{});
}

}  // namespace
