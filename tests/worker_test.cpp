// The extraction worker on archives built in the test (and on real ones from
// other archivers), run in a fresh temporary folder as the destination.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/sfx_app.h"
#include "decode/frame.h"
#include "extract/header.h"
#include "extract/paths.h"
#include "extract/worker.h"
#include "lzh_builder.h"
#include "test_support.h"

namespace fs = std::filesystem;
using lzh::Common;
using test_support::Extraction;

namespace {

// Every entry built by entry() carries this stamp; files from level-0 and level-1 headers are
// compared with dos_stamp_to_time(STAMP), while a level-2 header keeps it as plain seconds.
const uint32_t STAMP = 0x2A210000;  // 2001-01-01 00:00, local standard time

// A missing path or a folder gives "<no file>", which no test data equals, so an absent file never
// passes for an empty one.
std::string contents(const std::string& path)
{
    if (!fs::is_regular_file(path))
        return "<no file>";
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A failed stat gives -1, which never equals a converted time stamp, so a missing file fails a
// time check.
long mtime(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mtime) : -1;
}

// A level-0 entry with a CRC, method and packed size chosen by the caller, so tests can build
// wrong CRCs, unknown methods and packed sizes that run past the end. A packed size of 0xFFFFFFFF
// means the data's own size. The data are appended as they are, so with CopyMethod an -lh5-
// entry's packed bytes are its plain bytes.
std::string entry(const std::string& name, const std::string& data, uint16_t crc, const std::string& method = "-lh0-",
                  uint32_t packed = 0xFFFFFFFF)
{
    Common c;
    c.method = method;
    c.packed = packed == 0xFFFFFFFF ? static_cast<uint32_t>(data.size()) : packed;
    c.original = static_cast<uint32_t>(data.size());
    c.stamp = STAMP;
    return lzh::level0(c, name, lzh::crc_tail(crc)) + data;
}

// A stored entry whose header has the right CRC for its data, at header level 0, 1 or 2.
std::string good(const std::string& name, const std::string& data, int level = 0)
{
    return lzh::stored_entry(name, data, level);
}

// Seeded, so each run of a test sees the same bytes; each generator output keeps only its low
// byte.
std::string random_bytes(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(random());
    return s;
}

// A method of the tests' own for index 5 (-lh5-): its packed data are the
// plain bytes, read through the frame's input buffer.
uint16_t copy_symbol() { return next_packed_byte(); }
uint16_t copy_distance() { return 0; }
void copy_start() {}

// Puts the copy routines in row 5 for the object's lifetime and restores the saved row on
// destruction, even when a test returns early, so later tests see the row as it was.
class CopyMethod {
public:
    CopyMethod() : saved_(method_routine_table[5]) { method_routine_table[5] = {copy_symbol, copy_distance, copy_start}; }
    ~CopyMethod() { method_routine_table[5] = saved_; }

private:
    MethodRoutines saved_;
};

// Clears `running` once the frame has produced this many bytes.
uint32_t abort_at = 0;
// Returns 'x' on every call, so data of only 'x' would decode correctly; running is cleared from
// the first call where decoded_count has reached abort_at.
uint16_t aborting_symbol()
{
    if (decoded_count >= abort_at)
        running = 0;
    return 'x';
}

// The worker's warnings as a run without a terminal prints them, in
// Shift-JIS: "ファイル NAME ...".
const std::string FILE_BEFORE = "Error: \x83\x74\x83\x40\x83\x43\x83\x8B ";
// A warning is FILE_BEFORE, the entry's name, then one of these two endings, so a test can tell an
// entry that could not be created from one that could not be written.
const std::string NOT_CREATED = " \x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";
const std::string NOT_WRITTEN = " \x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x81\x42\n";
const std::string ARCHIVE_DAMAGED =
    "Error: \x8F\x91\x8C\xC9\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42\n";

// A run whose message boxes and shell announcements are kept as text.
struct TracedRun {
    // Capture starts before the run and the trace variable is removed after it, so only this run's
    // shell announcements ("shell: create ...") and messages land in err, and later runs are not
    // traced.
    explicit TracedRun(Extraction& e)
    {
        setenv("VORNSFX_TRACE_SHELL", "1", 1);
        testing::internal::CaptureStderr();
        e.run();
        err = testing::internal::GetCapturedStderr();
        unsetenv("VORNSFX_TRACE_SHELL");
    }
    std::string err;
};

}  // namespace

// Covers all three header levels, an empty entry and a 5000-byte one that needs more than one
// read.
TEST(ExtractionWorker, StoredEntriesOfEveryLevel)
{
    test_support::TempFolder folder;
    std::string big = random_bytes(5000, 1);
    Extraction e(good("zero.txt", "level 0") + good("one.txt", "level 1", 1) + good("two.txt", "level 2", 2) +
                 good("empty.txt", "") + good("big.bin", big) + std::string(1, '\0'));
    e.run();
    EXPECT_FALSE(e.app.failed);
    EXPECT_EQ(contents("zero.txt"), "level 0");
    EXPECT_EQ(contents("one.txt"), "level 1");
    EXPECT_EQ(contents("two.txt"), "level 2");
    EXPECT_EQ(contents("empty.txt"), "");
    EXPECT_EQ(contents("big.bin"), big);
    EXPECT_EQ(mtime("zero.txt"), dos_stamp_to_time(STAMP));
    EXPECT_EQ(mtime("two.txt"), static_cast<long>(STAMP));  // level 2 stores UTC seconds
    EXPECT_EQ(mtime("empty.txt"), dos_stamp_to_time(STAMP));
    // Three 7-byte texts, the empty entry and 5000 random bytes: 21 + 0 + 5000 = 5021.
    EXPECT_EQ(total_size, 7u * 3 + 5000);
    // Once the walk has finished, the bytes counted as done match the total from the prescan.
    EXPECT_EQ(done_before, total_size);
    // output_path still names the last entry written.
    EXPECT_STREQ(e.app.output_path, "big.bin");
}

TEST(ExtractionWorker, FolderEntriesCreateFoldersOnly)
{
    test_support::TempFolder folder;
    Common dir;
    dir.method = "-lhd-";
    // The level-2 folder entry names its folder through extended header 0x02, with 0xFF as the
    // separator, giving a/b/; the level-0 one uses a backslash.
    Extraction e(lzh::level2(dir, 0, 'U', {{0x02, "a\xFF" "b\xFF"}}) + lzh::level0(dir, "x\\y", lzh::crc_tail(0)) +
                 good("a/b/inside.txt", "in"));
    e.run();
    EXPECT_FALSE(e.app.failed);
    EXPECT_TRUE(fs::is_directory("a/b"));
    EXPECT_TRUE(fs::is_directory("x"));  // no trailing separator: only the folders above
    EXPECT_FALSE(fs::exists("x/y"));
    EXPECT_EQ(contents("a/b/inside.txt"), "in");
}

TEST(ExtractionWorker, DamagedEntryStopsTheWalk)
{
    test_support::TempFolder folder;
    // The header of second.txt holds the CRC of "tw0" while its data are "two", so only the check
    // after writing can catch it.
    Extraction e(good("first.txt", "one") + entry("second.txt", "two", lzh::crc16_of("tw0")) +
                 good("third.txt", "three"));
    e.run();
    EXPECT_TRUE(e.app.failed);
    EXPECT_EQ(contents("first.txt"), "one");
    EXPECT_EQ(contents("second.txt"), "two");  // stays, damaged
    // The damaged file does not get the entry's time stamp.
    EXPECT_NE(mtime("second.txt"), dos_stamp_to_time(STAMP));
    EXPECT_FALSE(fs::exists("third.txt"));
}

TEST(ExtractionWorker, EntriesItCannotDecodeAreSkipped)
{
    // A known method whose routines are not in this build: -lh5- with its
    // row of the routine table emptied for the test.
    MethodRoutines saved = method_routine_table[5];
    // An all-empty row: the method is known but has no routines. Restore puts the row back when
    // the test's scope ends, after TempFolder has been torn down.
    method_routine_table[5] = {};
    struct Restore {
        MethodRoutines row;
        ~Restore() { method_routine_table[5] = row; }
    } restore{saved};
    test_support::TempFolder folder;
    // The file exists before the run, to show that a skipped entry leaves what is already there
    // untouched.
    test_support::write_bytes("lh5.txt", "old");
    Extraction e(good("a.txt", "A") + entry("unknown.txt", "????", 0, "-xyz-") +
                 entry("lh5.txt", "new", lzh::crc16_of("new"), "-lh5-") + good("b.txt", "B"));
    e.run();
    EXPECT_FALSE(e.app.failed);
    EXPECT_EQ(contents("a.txt"), "A");
    EXPECT_EQ(contents("b.txt"), "B");
    EXPECT_FALSE(fs::exists("unknown.txt"));
    EXPECT_EQ(contents("lh5.txt"), "old");  // neither deleted nor written
    EXPECT_EQ(done_before, total_size);     // the progress still reaches the total
    // Skipped entries still count in the total: A, the 4 bytes of -xyz-, the 3 of -lh5- and B make
    // 9.
    EXPECT_EQ(total_size, 1u + 4 + 3 + 1);
}

TEST(ExtractionWorker, CompressedEntriesGoThroughTheFrame)
{
    test_support::TempFolder folder;
    // -lh5- now means the copy method, so the data go through the frame without a real decoder.
    CopyMethod method;
    std::string big = random_bytes(70000, 2);  // several dictionaries of 8 KiB
    Extraction e(entry("small.txt", "hello", lzh::crc16_of("hello"), "-lh5-") +
                 entry("big.bin", big, lzh::crc16_of(big), "-lh5-") + good("after.txt", "after"));
    e.run();
    EXPECT_FALSE(e.app.failed);
    EXPECT_EQ(contents("small.txt"), "hello");
    EXPECT_EQ(contents("big.bin"), big);
    EXPECT_EQ(contents("after.txt"), "after");  // found by the re-seek
    // The method index is left at that of the last entry, which is stored.
    EXPECT_EQ(e.app.method_index, METHOD_LH0);
}

TEST(ExtractionWorker, SamePathTwiceKeepsTheSecond)
{
    test_support::TempFolder folder;
    // The second data are shorter, so "second" alone shows the file was recreated, not overwritten
    // in place.
    Extraction e(good("same.txt", "first and longer") + good("same.txt", "second"));
    e.run();
    EXPECT_EQ(contents("same.txt"), "second");
}

TEST(ExtractionWorker, PathsLandInsideTheDestination)
{
    test_support::TempFolder folder;
    fs::create_directories("dest");
    // The destination is dest, one level down, so a path that escaped would land in the test
    // folder beside it.
    fs::current_path("dest");
    Extraction e(good("../../up.txt", "1") + good("/abs/x.txt", "2", 2) + good("C:\\drive.txt", "3") +
                 good("a/../../b.txt", "4") + good("..\\back.txt", "5", 1));
    e.run();
    EXPECT_FALSE(e.app.failed);
    EXPECT_EQ(contents("up.txt"), "1");
    EXPECT_EQ(contents("abs/x.txt"), "2");
    EXPECT_EQ(contents("drive.txt"), "3");
    // .. parts are dropped, not resolved: a/../../b.txt keeps a and becomes a/b.txt.
    EXPECT_EQ(contents("a/b.txt"), "4");
    EXPECT_EQ(contents("back.txt"), "5");
    fs::current_path("..");
    // Nothing beside the destination folder.
    std::vector<std::string> outside;
    for (const fs::directory_entry& d : fs::directory_iterator("."))
        outside.push_back(d.path().filename().string());
    // The test folder holds only dest, so no entry landed above the destination.
    EXPECT_EQ(outside, std::vector<std::string>{"dest"});
}

TEST(ExtractionWorker, EntryThatCannotBeCreatedFailsTheRun)
{
    // The first file is written and announced; the entry that cannot be
    // created is named in its warning, never announced, and ends the walk.
    Common dir;
    dir.method = "-lhd-";
    Common overlong;
    overlong.packed = overlong.original = 4;
    overlong.stamp = STAMP;
    // Stored through a level-2 header, whose name field can hold all 256 bytes.
    std::string long_name(256, 'n');  // one byte longer than a name may be
    struct Case {
        const char* what;
        std::string entry;
        std::string named;  // in the warning
    } cases[] = {
        {"a folder where the file should go", good("clash", "data"), "clash"},
        {"a file where its folder should go", good("plain.txt/x.txt", "data"), "plain.txt/x.txt"},
        {"a name too long for the file system", good(long_name, "data", 2), long_name},
        {"a path too long for the header", lzh::level2(overlong, lzh::crc16_of("long"), 'U',
                                                       {{0x02, std::string(250, 'd') + "\xFF"},
                                                        {0x01, std::string(20, 'n')}}) + "long",
         ""},
        {"a path that cleans to nothing", good("../", "data"), ""},
        {"a folder entry under a file", lzh::level0(dir, "plain.txt\\sub\\", lzh::crc_tail(0)), "plain.txt/sub/"},
        {"a folder entry whose parent is a file", lzh::level0(dir, "plain.txt\\sub", lzh::crc_tail(0)),
         "plain.txt/sub"},
    };
    for (const Case& c : cases) {
        test_support::TempFolder folder;
        fs::create_directory("clash");
        test_support::write_bytes("plain.txt", "a file");
        // Each case runs in its own folder, with a folder named clash and a file named plain.txt
        // already there, between one entry that works and one that must never be reached.
        Extraction e(good("first.txt", "1") + c.entry + good("last.txt", "never"));
        TracedRun run(e);
        EXPECT_TRUE(e.app.failed) << c.what;
        // The whole of stderr: the announcement of first.txt and then only the warning, so the
        // failing entry is never announced and no other message follows.
        EXPECT_EQ(run.err, "shell: create C:\\dest\\first.txt\n" + FILE_BEFORE + c.named + NOT_CREATED) << c.what;
        EXPECT_EQ(contents("first.txt"), "1") << c.what;
        EXPECT_TRUE(fs::is_directory("clash")) << c.what;
        EXPECT_EQ(contents("plain.txt"), "a file") << c.what;
        EXPECT_FALSE(fs::exists("last.txt")) << c.what;
    }
}

TEST(ExtractionWorker, ArchiveEndingInsideStoredDataFailsTheEntry)
{
    // With a CRC, and without one (S - n = 20), where only the short read
    // can tell.
    Common c;
    c.packed = c.original = 100;
    c.stamp = STAMP;
    // The same entry with and without its CRC tail, the data stopping well short of the 100 bytes
    // the header claims; what was read stays on disk.
    std::string cases[] = {
        lzh::level0(c, "cut.txt", lzh::crc_tail(0x1234)) + "only forty bytes of a hundred.........",
        lzh::level0(c, "cut.txt", "") + "only forty bytes of a hundred.........",
    };
    for (const std::string& archive : cases) {
        test_support::TempFolder folder;
        Extraction e(good("ok.txt", "fine") + archive);
        e.run();
        EXPECT_TRUE(e.app.failed);
        EXPECT_EQ(contents("ok.txt"), "fine");
        EXPECT_EQ(contents("cut.txt"), "only forty bytes of a hundred.........");
    }
}

TEST(ExtractionWorker, FailedWriteFailsTheEntry)
{
    // A file size limit makes writes beyond it fail, for root as well.
    test_support::TempFolder folder;
    // Twice the file size limit below, so the write fails partway through.
    std::string big = random_bytes(200000, 3);
    // Stored data and data through the frame each must report the failed write.
    for (bool compressed : {false, true}) {
        CopyMethod method;
        std::string second = compressed ? entry("big.bin", big, lzh::crc16_of(big), "-lh5-") : good("big.bin", big);
        Extraction e(good("small.txt", "small") + second + good("third.txt", "3"));
        struct rlimit old_limit;
        getrlimit(RLIMIT_FSIZE, &old_limit);
        struct rlimit limit = old_limit;
        limit.rlim_cur = 100000;
        // With SIGXFSZ ignored a write past the limit returns an error instead of ending the
        // process; limit and handler are put back straight after the run, before any expectation.
        auto old_handler = signal(SIGXFSZ, SIG_IGN);
        // If the limit cannot be set the test stops here, with nothing to restore.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        TracedRun run(e);
        setrlimit(RLIMIT_FSIZE, &old_limit);
        signal(SIGXFSZ, old_handler);

        EXPECT_TRUE(e.app.failed) << compressed;
        // Its own warning, not that of a damaged file; never announced.
        EXPECT_EQ(run.err, "shell: create C:\\dest\\small.txt\n" + FILE_BEFORE + "big.bin" + NOT_WRITTEN)
            << compressed;
        EXPECT_EQ(contents("small.txt"), "small") << compressed;
        EXPECT_FALSE(fs::exists("third.txt")) << compressed;
        // Removed so the next pass starts from an empty folder; the folder itself is shared by
        // both passes.
        fs::remove("small.txt");
        fs::remove("big.bin");
    }
}

TEST(ExtractionWorker, HeaderThatCannotBeReadFailsTheRun)
{
    // After a good entry: the archive ends at a zero byte or exactly at the
    // end of the stream; anything else where a header should be is damage.
    std::string cut = good("cut.txt", "data");
    std::string unknown = good("unknown.txt", "data");
    // The header-size byte claims one byte more than this layout has, which no header level
    // matches.
    unknown[0] = static_cast<char>(unknown[0] + 1);  // S - n = 23
    std::string packed_short = lzh::level1(Common(), "n", 0, 'M', {{0x01, std::string(40, 'x')}});
    // Byte 7 is the low byte of the packed size; a level-1 packed size also covers the extended
    // headers, here 40 bytes plus 3 of framing.
    packed_short[7] = 20;  // packed size 20 < 43 bytes of extended headers
    const std::string UNKNOWN = "Vorn SFX: Unknown header\n";
    struct Case {
        const char* what;
        std::string tail;
        bool failed;
        std::string message;
    } cases[] = {
        {"a zero byte", std::string(1, '\0'), false, ""},
        {"a zero byte, then anything", std::string(1, '\0') + "junk", false, ""},
        {"the end of the stream", "", false, ""},
        {"a header cut after its first byte", cut.substr(0, 1), true, ARCHIVE_DAMAGED},
        {"a header cut inside its fixed fields", cut.substr(0, 12), true, ARCHIVE_DAMAGED},
        {"a header cut inside its name", cut.substr(0, 24), true, ARCHIVE_DAMAGED},
        {"an unknown layout", unknown + std::string(1, '\0'), true, UNKNOWN},
        {"a level-1 packed size below its extended headers", packed_short + std::string(30, 'p'), true,
         ARCHIVE_DAMAGED},
        {"a skipped entry whose data run past the end", entry("skip.txt", "data", 0, "-xyz-", 1000), true,
         ARCHIVE_DAMAGED},
    };
    for (const Case& k : cases) {
        test_support::TempFolder folder;
        Extraction e(good("first.txt", "1") + k.tail);
        TracedRun run(e);
        EXPECT_EQ(e.app.failed, k.failed) << k.what;
        // A clean end prints nothing after the first announcement; damage or an unknown layout
        // prints its one message.
        EXPECT_EQ(run.err, "shell: create C:\\dest\\first.txt\n" + k.message) << k.what;
        EXPECT_EQ(contents("first.txt"), "1") << k.what;
    }
}

TEST(ExtractionWorker, AbortRemovesTheFileBeingWritten)
{
    test_support::TempFolder folder;
    MethodRoutines saved = method_routine_table[5];
    // Every symbol is 'x', and running is cleared once 20000 of the 50000 bytes are out.
    method_routine_table[5] = {aborting_symbol, copy_distance, copy_start};
    abort_at = 20000;
    std::string data(50000, 'x');
    Extraction e(good("before.txt", "kept") + entry("aborted.bin", data, lzh::crc16_of(data), "-lh5-") +
                 good("after.txt", "never"));
    e.run();
    // Restored by hand before the checks, since nothing else puts this row back.
    method_routine_table[5] = saved;
    EXPECT_TRUE(e.app.failed);
    EXPECT_EQ(contents("before.txt"), "kept");
    EXPECT_FALSE(fs::exists("aborted.bin"));
    EXPECT_FALSE(fs::exists("after.txt"));
    // output_path still names the entry that was cut short.
    EXPECT_STREQ(e.app.output_path, "aborted.bin");
}

TEST(ExtractionWorker, AbortDuringStoredCopy)
{
    test_support::TempFolder folder;
    Extraction e(good("big.bin", std::string(10000, 'b')));
    // Cleared only after Extraction is built, since its constructor sets running to 1; its
    // destructor sets it back for the next test.
    running = 0;  // seen after the first chunk
    e.run();
    EXPECT_TRUE(e.app.failed);
    EXPECT_FALSE(fs::exists("big.bin"));
}

TEST(ExtractionWorker, HostileSizesNeverLoopOrGoBack)
{
    // Each archive must end; the good entry in front is always written.
    Common wrap;
    // Adding this packed size to the position would wrap it round to before the header.
    wrap.packed = 0xFFFFFFF0u;  // the position would wrap round to before the header
    wrap.stamp = STAMP;
    Common level2_zero;
    // A level-2 header with no extended headers, whose two size bytes are then zeroed.
    std::string zero_length = lzh::level2(level2_zero, 0, 'U', {});
    zero_length[0] = zero_length[1] = 0;  // T = 0 claims no header at all
    Common past;
    // Far beyond the end of the stream, without wrapping.
    past.packed = 0x7FFFFFF0u;
    struct Case {
        std::string tail;
        bool failed;  // the rest of the archive cannot be reached
    } cases[] = {
        {lzh::level0(wrap, "wrap.txt", "") + "data", true},
        {zero_length, false},  // its first byte is 0: the end of the archive
        {lzh::level0(past, "past.txt", "") + "data", true},
        {lzh::level1(wrap, "ext.txt", 0, 'U', {{0x01, "ext2.txt"}}) + "data", true},
    };
    for (const Case& c : cases) {
        test_support::TempFolder folder;
        // The good entry repeats after the hostile one; if the walk jumped back to the start it
        // would find first.txt again and never end, so finishing at all is the check.
        Extraction e(good("first.txt", "1") + c.tail + good("first.txt", "1"));
        e.run();
        EXPECT_EQ(contents("first.txt"), "1");
        EXPECT_EQ(e.app.failed, c.failed);
    }
}

TEST(PrescanTotal, SumsOriginalSizesAndKeepsThePosition)
{
    Common past;
    past.packed = 1000;
    past.original = 77;
    Common backwards;
    backwards.packed = 0xFFFFFF00u;
    backwards.original = 5;
    // Its first byte is zeroed, so the scan makes no progress past it.
    std::string zero_length = lzh::level2(Common(), 0, 'U', {});
    zero_length[0] = zero_length[1] = 0;
    struct Case {
        const char* what;
        std::string archive;
        uint32_t total;
    } cases[] = {
        {"three entries", good("a", "12") + good("b", "345", 1) + good("c", "6789", 2) + std::string(1, '\0'), 9},
        {"no end byte", good("a", "12") + good("b", "345", 1), 5},
        {"empty archive", std::string(1, '\0'), 0},
        {"past the end: counted, then stop", good("a", "12") + lzh::level0(past, "p", "") + "x" + good("b", "3"), 79},
        {"backwards: counted, then stop", good("a", "12") + lzh::level0(backwards, "p", "") + good("b", "3"), 7},
        {"no progress: stop", good("a", "12") + zero_length + good("b", "3"), 2},
    };
    for (const Case& c : cases) {
        std::string prefix = "PREFIX";
        Extraction e(prefix + c.archive);
        // The archive starts after the prefix, as a payload starts after its stub, and
        // prescan_total must leave the stream at that same position.
        fseek(e.app.archive, static_cast<long>(prefix.size()), SEEK_SET);
        EXPECT_EQ(prescan_total(&e.app), c.total) << c.what;
        EXPECT_EQ(ftell(e.app.archive), static_cast<long>(prefix.size())) << c.what;
    }
}

// ---- Real archives from other archivers ------------------------------------------

namespace {

// One manifest row per entry: archive and method from the first two columns, the path from column
// 6, the original size from column 4 and the CRC-16 as text from column 5.
struct ManifestRow {
    std::string archive, method, path;
    uint32_t original;
    std::string crc;
};

std::vector<ManifestRow> read_manifest()
{
    std::vector<ManifestRow> rows;
    std::ifstream in(std::string(VORNSFX_CORPUS) + "/MANIFEST.tsv");
    std::string line;
    // The first line holds the column names and is skipped.
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, '\t'))
            f.push_back(field);
        // Short rows are padded to seven fields so every index below stays in range.
        f.resize(7);
        rows.push_back({f[0], f[1], f[6], static_cast<uint32_t>(std::stoul(f[4])), f[5]});
    }
    return rows;
}

// Stored, or compressed with routines in this build.
bool decodable(const std::string& method)
{
    // A stored method has no dictionary bits; any other needs its routines in this build. A method
    // missing from the table is not decodable.
    for (int i = 0; i < METHOD_COUNT; ++i)
        if (method == std::string(method_ids[i], 5))
            return method_dictionary_bits[i] == 0 || method_available(i);
    return false;
}

// Four lowercase hex digits, compared as text with the manifest's CRC column.
std::string hex4(uint16_t v)
{
    char text[5];
    snprintf(text, sizeof text, "%04x", v);
    return text;
}

}  // namespace

TEST(CorpusArchives, StoredEntriesComeOutWithTheirCrc)
{
    // Every entry comes out with the CRC-16 of the manifest, absolute paths
    // inside the destination; the entries of methods this build cannot
    // decode yet are skipped and leave no file. Large outputs are checked
    // by the worker's own CRC comparison and not read back.
    std::vector<ManifestRow> rows = read_manifest();
    ASSERT_FALSE(rows.empty());
    // Rows grouped per archive, so each archive is extracted once and all its entries checked.
    std::map<std::string, std::vector<ManifestRow>> by_archive;
    for (const ManifestRow& r : rows)
        by_archive[r.archive].push_back(r);
    const char* required[] = {"lha_unix114i/h0_lh0.lzh",  "lha_unix114i/h1_lh0.lzh", "lha_unix114i/h2_lh0.lzh",
                              "lha_unix114i/h2_subdir.lzh", "lha_unix114i/h1_subdir.lzh", "lharc113/subdir.lzh",
                              "larc333/lz4.lzs",          "tascal_lha_051h/abspath.lzh"};
    // These archives must be in the manifest, so the corpus cannot lose them unnoticed.
    for (const char* name : required)
        EXPECT_EQ(by_archive.count(name), 1u) << name;

    for (const auto& [archive, entries] : by_archive) {
        test_support::TempFolder folder;
        fs::create_directories("dest");
        fs::current_path("dest");
        Extraction e(contents(std::string(VORNSFX_CORPUS) + "/" + archive));
        e.run();
        EXPECT_FALSE(e.app.failed) << archive;
        for (const ManifestRow& r : entries) {
            // Cleaned with sanitize_entry_path using '/', so the expected path is the one the
            // worker wrote to.
            char path[PATH_BUFFER] = {};
            r.path.copy(path, PATH_BUFFER - 1);
            sanitize_entry_path(path, '/');
            if (r.method == "-lhd-") {
                // A folder entry whose path cleans to nothing has no folder to check.
                if (path[0] != '\0') {
                    EXPECT_TRUE(fs::is_directory(path)) << archive << " " << r.path;
                }
            } else if (!decodable(r.method)) {
                EXPECT_FALSE(fs::exists(path)) << archive << " " << r.path;
            } else if (r.original > (64u << 20)) {
                EXPECT_EQ(fs::file_size(path), r.original) << archive << " " << r.path;
            } else {
                std::string data = contents(path);
                EXPECT_EQ(data.size(), r.original) << archive << " " << r.path;
                EXPECT_EQ(hex4(lzh::crc16_of(data)), r.crc) << archive << " " << r.path;
            }
        }
        fs::current_path("..");
        std::vector<std::string> beside;
        for (const fs::directory_entry& d : fs::directory_iterator("."))
            beside.push_back(d.path().filename().string());
        // Nothing left the destination, not even from absolute paths.
        EXPECT_EQ(beside, std::vector<std::string>{"dest"}) << archive;
    }
}
