// Round trips through both binaries: a folder packed by vornsfx-pack comes
// out of the stand-in stub with the same names (as Shift-JIS bytes), bytes
// and times; headers of every level and an unknown method between good
// entries behave as in an archive from any other archiver.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "../lzh_builder.h"
#include "harness.h"

namespace {

std::string to_cp932(const std::string& utf8)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size(), out_left = out.size();
    char* o = out.data();
    size_t r = iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    EXPECT_NE(r, static_cast<size_t>(-1)) << utf8;
    out.resize(out.size() - out_left);
    return out;
}

time_t mtime_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

struct Work {
    std::string root = e2e::make_temp_dir("vornsfx-roundtrip");
    std::string run = root + "/run";
    std::string program = root + "/setup";
    Work() { e2e::write_file(run + "/.keep", ""); }
    ~Work() { e2e::remove_tree(root); }

    void pack(const std::vector<std::string>& input)
    {
        std::vector<std::string> argv = {VORNSFX_PACK, "--stub", VORNSFX_STUB, "-o", program, "--no-config"};
        argv.insert(argv.end(), input.begin(), input.end());
        auto packed = e2e::run(argv);
        ASSERT_EQ(packed.status, 0) << packed.err;
    }
    e2e::RunResult start() { return e2e::run({program}, {.cwd = run, .env = {{"TZ", "UTC"}}}); }
};

}  // namespace

TEST(RoundTrip, FolderComesOutWithItsNamesBytesAndTimes)
{
    Work w;
    std::string big;
    for (int i = 0; i < 100000; ++i)
        big += static_cast<char>((i * 7919) >> 3);
    struct File {
        std::string path;  // UTF-8, as on the publisher's disk
        std::string data;
        time_t mtime;
    } files[] = {
        {"readme.txt", "Read me.\r\n", 1600000000},
        {"empty.txt", "", 1600003600},
        {"data/big.bin", big, 1600007201},                       // many buffers long, odd second
        {"表示/ソフト.txt", "0x5C second bytes\n", 1700000000},  // 表 and ソ end in 0x5C
        {"a/b/c/deep.txt", "deep\n", 946684800},
    };
    for (const File& f : files) {
        std::string path = w.root + "/src/" + f.path;
        e2e::write_file(path, f.data);
        struct utimbuf t = {f.mtime, f.mtime};
        ASSERT_EQ(utime(path.c_str(), &t), 0);
    }
    w.pack({"--from-dir", w.root + "/src"});
    auto result = w.start();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    for (const File& f : files) {
        std::string out = w.run + "/" + to_cp932(f.path);
        ASSERT_TRUE(e2e::exists(out)) << f.path;
        EXPECT_EQ(e2e::read_file(out), f.data) << f.path;
        EXPECT_EQ(mtime_of(out), f.mtime) << f.path;
    }
}

TEST(RoundTrip, EveryHeaderLevelAndAnUnknownMethodBetweenGoodEntries)
{
    Work w;
    std::string archive = lzh::stored_entry("a.txt", "level zero\n", 0) +
                          lzh::stored_entry("dir\\b.txt", "level one\n", 1) +
                          lzh::stored_entry("skip.txt", "unknown method\n", 0, "-xyz-") +
                          lzh::stored_entry("c.txt", "level two\n", 2) +
                          lzh::stored_entry("d.lz4", std::string(5000, 'z'), 1, "-lz4-") + '\0';
    e2e::write_file(w.root + "/in.lzh", archive);
    // The packer refuses the unknown method unless forced.
    w.pack({"--force", w.root + "/in.lzh"});
    auto result = w.start();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> expected = {".keep", "a.txt", "c.txt", "d.lz4", "dir/", "dir/b.txt"};
    EXPECT_EQ(e2e::list_tree(w.run), expected);
    EXPECT_EQ(e2e::read_file(w.run + "/dir/b.txt"), "level one\n");
    EXPECT_EQ(e2e::read_file(w.run + "/d.lz4"), std::string(5000, 'z'));
    // Levels 0 and 1 carry an MS-DOS local time (2001-01-01 00:00, read in
    // UTC here), level 2 the seconds since 1970 as they stand.
    EXPECT_EQ(mtime_of(w.run + "/a.txt"), 978307200);
    EXPECT_EQ(mtime_of(w.run + "/dir/b.txt"), 978307200);
    EXPECT_EQ(mtime_of(w.run + "/c.txt"), 0x2A210000);
}
