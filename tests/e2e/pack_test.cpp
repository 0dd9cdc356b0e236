// vornsfx-pack end to end: the bytes it writes, what --show reads back,
// how it refuses bad input, and its own archives read by an independent
// LZH library.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <sstream>

#include "../lzh_builder.h"
#include "harness.h"

namespace {

// Root of the archive corpus, fixed at build time; SAMPLE_ARCHIVE and the manifest read in
// AcceptsEveryCorpusArchive are both found under it.
const std::string CORPUS = VORNSFX_CORPUS;
const std::string SAMPLE_ARCHIVE = CORPUS + "/lha_unix114i/h2_lh0.lzh";
// The packer pads the stub with zero bytes up to this offset, so the configuration block always
// begins at STUB_SIZE whatever the stub's own size, and --show reports the archive offset relative
// to it.
const size_t STUB_SIZE = VORNSFX_PAYLOAD_OFFSET;

// An archive that holds every file the block options of these tests name
// (the packer refuses a link target or launch file that is not there).
// "ソ" ends in 0x5C in Shift-JIS, the byte of a backslash.
std::string named_files_archive()
{
    // Stored entries with the text "data of " plus the entry name, so an extracted file shows
    // which entry it came from, as readme.txt does in the signature test.
    std::string a;
    for (const char* name : {"bin\\a.exe", "readme.txt", "LLL", "RRRR", "bin\\\x83\x5C\x83\x74\x83\x67.exe",
                             "\x90\xE0\x96\xBE\x8F\x91.txt"})
        a += lzh::stored_entry(name, std::string("data of ") + name, 2);
    // The single zero byte is the archive's end marker; the signature test drops it again to get
    // an archive without one.
    return a + std::string(1, '\0');
}

// The packer's path is put in front as argv[0]; an empty cwd is passed through unchanged to
// e2e::run.
e2e::RunResult pack(std::vector<std::string> args, const std::string& cwd = "")
{
    args.insert(args.begin(), VORNSFX_PACK);
    return e2e::run(args, {.cwd = cwd});
}

// A folder for one test, removed afterwards.
struct TempDir {
    // Each TempDir makes a fresh folder, so cases in a loop never see one another's output, and
    // the destructor removes it even when an ASSERT leaves the test early.
    std::string path = e2e::make_temp_dir("vornsfx-pack");
    ~TempDir() { e2e::remove_tree(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// s.at() throws std::out_of_range on a short string, so reading a cut header fails the test
// instead of reading past the data.
unsigned u8(const std::string& s, size_t at)
{
    return static_cast<unsigned char>(s.at(at));
}

unsigned u16(const std::string& s, size_t at)
{
    // Little-endian: the bytes 0x3D 0xBB give 0xBB3D. The low byte comes first, as in every LZH
    // header field read below.
    return u8(s, at) | u8(s, at + 1) << 8;
}

uint32_t u32(const std::string& s, size_t at)
{
    // Two little-endian halves; the cast keeps the high half's shift in 32 bits.
    return u16(s, at) | static_cast<uint32_t>(u16(s, at + 2)) << 16;
}

void set_mtime(const std::string& path, time_t t)
{
    // Access and modification time are both set to t; the tests compare only the modification time
    // that lands in the header.
    struct utimbuf times = {t, t};
    ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    // getline drops a trailing separator, so "a\nb\n" gives two parts, not three, and an empty
    // text gives none; the listing check relies on this to count one line per archive entry.
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

}  // namespace

// ---- The written bytes ----------------------------------------------------

TEST(Pack, WritesPaddedStubThenBlockThenArchiveUnchanged)
{
    // Each case's block is the exact byte string expected between the padded stub and the archive.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string block;
    } cases[] = {
        {"full block",
         {"--title", "日本語", "--dest", "Tools\\App", "--program-files", "--link-target",
          "bin\\a.exe", "--start-menu", "checked", "--desktop", "offered", "--send-to", "forced",
          "--launch", "readme.txt", "--shortcut-name", "ab"},
         std::string("\x01"                       // present
                     "\x06" "\x93\xFA\x96\x7B\x8C\xEA"  // T, title in Shift-JIS
                     "\x01"                       // under_program_files
                     "\x09" "Tools\\App"          // D, destination
                     "\x09" "bin\\a.exe"          // L, link target
                     "\x03\x01\x02"               // start menu, desktop, send to
                     "\x0A" "readme.txt"          // R, launch file
                     "\x02" "ab")},               // S, shortcut name
        {"empty fields", {}, std::string("\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00", 10)},
        {"no configuration", {"--no-config"}, std::string("\x00", 1)},
    };
    std::string stub = e2e::read_file(VORNSFX_STUB);
    std::string archive = named_files_archive();
    ASSERT_LE(stub.size(), STUB_SIZE);
    // Every case packs into its own TempDir, so the final list_tree only ever sees that case's
    // input and output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        e2e::write_file(dir / "in/archive.lzh", archive);
        std::vector<std::string> args = {"--stub", VORNSFX_STUB, "-o", dir / "out.sfx"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir / "in/archive.lzh");
        auto result = pack(args);
        ASSERT_EQ(result.status, 0) << result.err;
        std::string out = e2e::read_file(dir / "out.sfx");
        // The output length is exactly padded stub, block and archive, with nothing else written
        // after them.
        ASSERT_EQ(out.size(), STUB_SIZE + c.block.size() + archive.size());
        EXPECT_EQ(out.substr(0, stub.size()), stub);
        // The gap between the stub and STUB_SIZE must be zero bytes.
        EXPECT_EQ(out.substr(stub.size(), STUB_SIZE - stub.size()),
                  std::string(STUB_SIZE - stub.size(), '\0'));
        EXPECT_EQ(out.substr(STUB_SIZE, c.block.size()), c.block);
        // The archive follows the block byte for byte, unchanged.
        EXPECT_EQ(out.substr(STUB_SIZE + c.block.size()), archive);
        // Only the input and the output are left in the folder: the packer leaves no other file
        // beside them.
        EXPECT_EQ(e2e::list_tree(dir.path), (std::vector<std::string>{"in/", "in/archive.lzh", "out.sfx"}));
    }
}

// Each field gets a different length, 1 to 5 bytes, so a field that is written in the wrong place
// or with the wrong length prefix shifts every later offset and fails the test.
TEST(Pack, FullBlockFieldsStandAtTheirOffsets)
{
    TempDir dir;
    e2e::write_file(dir / "archive.lzh", named_files_archive());
    auto result = pack({"--stub", VORNSFX_STUB, "-o", dir / "out.sfx", "--title", "T",
                        "--dest", "DD", "--link-target", "LLL", "--start-menu", "forced",
                        "--desktop", "checked", "--send-to", "offered", "--launch", "RRRR",
                        "--shortcut-name", "SSSSS", dir / "archive.lzh"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string b = e2e::read_file(dir / "out.sfx").substr(STUB_SIZE);
    // The block is read as: present byte, title length and bytes, Program Files flag, destination,
    // link target, three mode bytes, launch file, shortcut name.
    const size_t T = 1, D = 2, L = 3, R = 4, S = 5;
    EXPECT_EQ(u8(b, 0), 1u);
    EXPECT_EQ(u8(b, 1), T);
    EXPECT_EQ(b.substr(2, T), "T");
    // No --program-files option was given, so the flag byte is 0.
    EXPECT_EQ(u8(b, 2 + T), 0u);
    EXPECT_EQ(u8(b, 3 + T), D);
    EXPECT_EQ(b.substr(4 + T, D), "DD");
    EXPECT_EQ(u8(b, 4 + T + D), L);
    EXPECT_EQ(b.substr(5 + T + D, L), "LLL");
    // Mode codes, as --show prints them: forced is 2, checked is 3, offered is 1, for the start
    // menu, desktop and send to bytes in that order.
    EXPECT_EQ(u8(b, 5 + T + D + L), 2u);
    EXPECT_EQ(u8(b, 6 + T + D + L), 3u);
    EXPECT_EQ(u8(b, 7 + T + D + L), 1u);
    EXPECT_EQ(u8(b, 8 + T + D + L), R);
    EXPECT_EQ(b.substr(9 + T + D + L, R), "RRRR");
    EXPECT_EQ(u8(b, 9 + T + D + L + R), S);
    EXPECT_EQ(b.substr(10 + T + D + L + R, S), "SSSSS");
    // 10 fixed bytes plus the five field lengths bring the read to the start of the archive, which
    // must be unchanged.
    EXPECT_EQ(b.substr(10 + T + D + L + R + S), named_files_archive());
}

TEST(Pack, AcceptsEveryCorpusArchive)
{
    TempDir dir;
    std::ifstream manifest(CORPUS + "/MANIFEST.tsv");
    std::string line;
    // The first line of the manifest names the columns and is skipped.
    std::getline(manifest, line);  // column names
    std::vector<std::string> seen;
    while (std::getline(manifest, line)) {
        std::string archive = split(line, '\t').at(0);
        // The manifest may give one archive on several rows one after another; only a row that
        // repeats the archive just before it is skipped, so each archive is packed once.
        if (!seen.empty() && seen.back() == archive)
            continue;
        seen.push_back(archive);
        // Each run writes to the same out.sfx, so only the exit status is checked here.
        auto result = pack({"--stub", VORNSFX_STUB, "-o", dir / "out.sfx", CORPUS + "/" + archive});
        EXPECT_EQ(result.status, 0) << archive << ": " << result.err;
    }
    // Fails when the manifest could not be opened or holds no rows, which would otherwise let the
    // loop pass without packing anything.
    EXPECT_FALSE(seen.empty());
}

// ---- --show ---------------------------------------------------------------

TEST(Pack, ShowReadsBackEveryOptionInUtf8)
{
    TempDir dir;
    e2e::write_file(dir / "archive.lzh", named_files_archive());
    auto result = pack({"--stub", VORNSFX_STUB, "-o", dir / "out.sfx",
                        "--title", "日本語のタイトル～①", "--dest", "ツール\\表示", "--program-files",
                        "--link-target", "bin\\ソフト.exe", "--start-menu", "checked",
                        "--desktop", "offered", "--send-to", "forced",
                        "--launch", "説明書.txt", "--shortcut-name", "ソフト", dir / "archive.lzh"});
    ASSERT_EQ(result.status, 0) << result.err;
    // "表" ends in 0x5C in Shift-JIS, the byte of a backslash.
    std::string block = e2e::read_file(dir / "out.sfx").substr(STUB_SIZE);
    // The raw Shift-JIS bytes of "表" appear in the block, with the trailing 0x5C still inside the
    // character; --show must decode the whole character rather than read that byte as a separator.
    EXPECT_NE(block.find("\x95\x5C"), std::string::npos);

    auto show = pack({"--show", dir / "out.sfx"});
    ASSERT_EQ(show.status, 0) << show.err;
    // The archive offset is the file size minus the archive size: STUB_SIZE plus the length of the
    // block.
    size_t offset = e2e::read_file(dir / "out.sfx").size() - named_files_archive().size();
    EXPECT_EQ(show.out,
              "title:               日本語のタイトル～①\n"
              "destination:         ツール\\表示\n"
              "under Program Files: yes (1)\n"
              "start menu:          checked (3)\n"
              "desktop:             offered (1)\n"
              "send to:             forced (2)\n"
              "link target:         bin\\ソフト.exe\n"
              "launch file:         説明書.txt\n"
              "shortcut name:       ソフト\n"
              "archive offset:      " + std::to_string(offset) + "\n");
}

TEST(Pack, ShowNamesDefaultsAndMissingConfiguration)
{
    TempDir dir;
    ASSERT_EQ(pack({"--stub", VORNSFX_STUB, "-o", dir / "empty.sfx", SAMPLE_ARCHIVE}).status, 0);
    ASSERT_EQ(pack({"--stub", VORNSFX_STUB, "-o", dir / "none.sfx", "--no-config", SAMPLE_ARCHIVE}).status, 0);

    auto empty = pack({"--show", dir / "empty.sfx"});
    EXPECT_EQ(empty.status, 0);
    // With no block options the block holds only empty fields, so --show prints the defaults and
    // blank values for the three path fields.
    EXPECT_EQ(empty.out,
              "title:               Vorn SFX (default)\n"
              "destination:         (current folder)\n"
              "under Program Files: no (0)\n"
              "start menu:          off (0)\n"
              "desktop:             off (0)\n"
              "send to:             off (0)\n"
              "link target:\n"
              "launch file:\n"
              "shortcut name:\n"
              "archive offset:      " + std::to_string(STUB_SIZE + 10) + "\n");

    auto none = pack({"--show", dir / "none.sfx"});
    EXPECT_EQ(none.status, 0);
    EXPECT_NE(none.out.find("has no configuration"), std::string::npos) << none.out;
    // Without a configuration the block is only the 0 byte, so the archive starts one byte after
    // STUB_SIZE.
    EXPECT_NE(none.out.find("archive offset:      " + std::to_string(STUB_SIZE + 1) + "\n"),
              std::string::npos)
        << none.out;
}

// ---- Refusals ---------------------------------------------------------------

TEST(Pack, RefusesBadInputWithOneLineAndNoOutput)
{
    TempDir dir;
    std::string stub = e2e::read_file(VORNSFX_STUB);
    std::string archive = e2e::read_file(SAMPLE_ARCHIVE);
    // One byte more than the room before the block.
    e2e::write_file(dir / "in/big-stub", std::string(STUB_SIZE + 1, 'x'));
    e2e::write_file(dir / "in/text.lzh", "This is not an archive, just some text.\n");
    // The sample archive with its last 10 bytes cut off.
    e2e::write_file(dir / "in/truncated.lzh", archive.substr(0, archive.size() - 10));
    e2e::write_file(dir / "in/empty.lzh", "");
    std::string padded_stub = stub + std::string(STUB_SIZE - stub.size(), '\0');
    // A padded stub, then a block that says present and a title of 5 bytes but holds only 3, so
    // --show must report it as incomplete.
    e2e::write_file(dir / "in/half-block.exe", padded_stub + "\x01\x05" "abc");
    // U+2603 has no CP932 form, so packing this folder must fail on the file name.
    e2e::write_file(dir / "in/snow/\xE2\x98\x83.txt", "snowman");
    // A colon is a legal POSIX file name character but is refused by the packer as a Windows name.
    e2e::write_file(dir / "in/colon/a:b.txt", "colon");
    std::string in = dir / "in/";
    std::string out = dir / "out/out.sfx";
    // The output folder exists but must stay empty in every case, which the loop checks after each
    // run.
    mkdir((dir / "out").c_str(), 0777);
    std::vector<std::string> base = {"--stub", VORNSFX_STUB, "-o", out};
    // Each case gets its own copy of base with the extra arguments at the end, so cases never
    // share arguments.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;  // part of the message
    } cases[] = {
        {"no arguments", {}, "missing -o"},
        {"no output", {"--stub", VORNSFX_STUB, SAMPLE_ARCHIVE}, "missing -o"},
        {"no archive", with({}), "missing ARCHIVE.lzh or --from-dir"},
        {"archive and folder", with({"--from-dir", in, SAMPLE_ARCHIVE}), "not both"},
        {"missing stub", {"--stub", in + "nothing", "-o", out, SAMPLE_ARCHIVE}, "cannot read stub"},
        {"stub is a folder", {"--stub", in, "-o", out, SAMPLE_ARCHIVE}, "cannot read stub"},
        {"stub too large", {"--stub", in + "big-stub", "-o", out, SAMPLE_ARCHIVE}, "larger than " + std::to_string(STUB_SIZE)},
        {"missing archive", with({in + "nothing.lzh"}), "cannot read archive"},
        {"not an archive", with({in + "text.lzh"}), "not an LZH archive"},
        {"the stub as archive", with({VORNSFX_STUB}), "not an LZH archive"},
        {"empty archive file", with({in + "empty.lzh"}), "not an LZH archive"},
        {"truncated archive", with({in + "truncated.lzh"}), "truncated"},
        {"unknown mode", with({"--desktop", "sometimes", SAMPLE_ARCHIVE}), "unknown MODE 'sometimes'"},
        {"unknown option", with({"--colour", SAMPLE_ARCHIVE}), "--colour"},
        {"title too long", with({"--title", std::string(256, 't'), SAMPLE_ARCHIVE}), "--title is 256 bytes"},
        {"Japanese title too long after conversion",
         with({"--title", [] { std::string s; for (int i = 0; i < 128; ++i) s += "あ"; return s; }(),
               SAMPLE_ARCHIVE}),
         "--title is 256 bytes"},
        {"shortcut name too long", with({"--shortcut-name", std::string(300, 's'), SAMPLE_ARCHIVE}),
         "--shortcut-name is 300 bytes"},
        {"destination too long under Program Files",
         with({"--dest", std::string(243, 'd'), "--program-files", SAMPLE_ARCHIVE}), "at most 242"},
        {"not in the code page", with({"--title", "snow \xE2\x98\x83", SAMPLE_ARCHIVE}),
         "cannot be converted to CP932"},
        {"not UTF-8", with({"--launch", "\xFF\xFE", SAMPLE_ARCHIVE}), "cannot be converted"},
        {"unknown encoding", with({"--encoding", "NO-SUCH-CODE-PAGE", SAMPLE_ARCHIVE}), "unknown encoding"},
        {"no-config with block options", with({"--no-config", "--title", "x", SAMPLE_ARCHIVE}),
         "--no-config cannot be combined with --title"},
        {"output folder missing", {"--stub", VORNSFX_STUB, "-o", dir / "nowhere/out.sfx", SAMPLE_ARCHIVE},
         "cannot write"},
        {"output is a folder", {"--stub", VORNSFX_STUB, "-o", dir / "out", SAMPLE_ARCHIVE}, "is a folder"},
        {"folder missing", with({"--from-dir", in + "nothing"}), "cannot read"},
        {"folder is a file", with({"--from-dir", in + "text.lzh"}), "is not a folder"},
        {"file name not in the code page", with({"--from-dir", in + "snow"}), "cannot be converted to CP932"},
        {"file name not allowed on Windows", with({"--from-dir", in + "colon"}), "not allowed in names on Windows"},
        {"show with other options", {"--show", in + "half-block.exe", "--title", "x"}, "--show takes no other"},
        {"show without a block", {"--show", VORNSFX_STUB}, "not a self-extracting file"},
        {"show with half a block", {"--show", in + "half-block.exe"}, "incomplete"},
    };
    // Each refusal must give a nonzero status, nothing on stdout, and no file in the out folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = pack(c.args);
        EXPECT_NE(result.status, 0);
        // rfind(prefix, 0) finds the prefix only at position 0, so this checks that stderr begins
        // with the program name.
        EXPECT_EQ(result.err.rfind("vornsfx-pack: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // The first newline must be the last character: the message is exactly one line.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(e2e::list_tree(dir / "out"), std::vector<std::string>{});
    }
}

// A refused run must leave an existing output untouched; a successful run replaces it.
TEST(Pack, ReplacesAnExistingOutputOnlyOnSuccess)
{
    TempDir dir;
    e2e::write_file(dir / "out.sfx", "old");
    // The unknown desktop mode makes this run fail, so "old" must still be there.
    auto failed = pack({"--stub", VORNSFX_STUB, "-o", dir / "out.sfx", "--desktop", "bad", SAMPLE_ARCHIVE});
    EXPECT_NE(failed.status, 0);
    EXPECT_EQ(e2e::read_file(dir / "out.sfx"), "old");
    auto done = pack({"--stub", VORNSFX_STUB, "-o", dir / "out.sfx", SAMPLE_ARCHIVE});
    EXPECT_EQ(done.status, 0) << done.err;
    // Stub area, the 10-byte empty block and the sample archive.
    EXPECT_EQ(e2e::read_file(dir / "out.sfx").size(), STUB_SIZE + 10 + e2e::read_file(SAMPLE_ARCHIVE).size());
    // No temporary file is left beside the replaced output.
    EXPECT_EQ(e2e::list_tree(dir.path), std::vector<std::string>{"out.sfx"});
}

// ---- Archives written from a folder -----------------------------------------

// A header of 256 bytes would begin with the byte 0 of the end marker: a
// file name of 222 bytes makes one (26 bytes of base header, 5 of header
// CRC, 3 + 222 of name).
const std::string PADDED_NAME = std::string(218, 'n') + ".txt";

TEST(Pack, FolderArchiveHeadersFollowTheLevel2Layout)
{
    TempDir dir;
    e2e::write_file(dir / "src/check.txt", "123456789");
    e2e::write_file(dir / "src/sub/x", "");
    e2e::write_file(dir / ("src/" + PADDED_NAME), "p");
    set_mtime(dir / "src/check.txt", 1234567890);
    set_mtime(dir / "src/sub/x", 1500000000);
    // Set after the file inside it, since creating sub/x changes the folder's time.
    set_mtime(dir / "src/sub", 1400000000);
    set_mtime(dir / ("src/" + PADDED_NAME), 1600000000);
    auto result = pack({"--stub", VORNSFX_STUB, "-o", dir / "out.sfx", "--no-config", "--from-dir", dir / "src"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Skips the stub area and the one-byte block that --no-config writes, leaving the bare
    // archive.
    std::string a = e2e::read_file(dir / "out.sfx").substr(STUB_SIZE + 1);

    struct Expected {
        std::string method, name, directory, data;
        uint32_t time;
        unsigned attribute;
    } expected[] = {
        {"-lh0-", "check.txt", "", "123456789", 1234567890, 0x20},
        {"-lh0-", PADDED_NAME, "", "p", 1600000000, 0x20},
        {"-lhd-", "", "sub\xFF", "", 1400000000, 0x10},
        {"-lh0-", "x", "sub\xFF", "", 1500000000, 0x20},
    };
    size_t at = 0;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.method + " " + e.directory + e.name);
        // The first two bytes of a level 2 header give the whole header length, extended headers
        // included.
        size_t length = u16(a, at);
        std::string h = a.substr(at, length);
        ASSERT_EQ(h.size(), length);
        // A header length with low byte 0 is refused here; see PADDED_NAME.
        EXPECT_NE(length & 0xFF, 0u);
        // Fixed fields: method at 2, stored and original size at 7 and 11, Unix time at 15,
        // attribute at 19, level at 20, data CRC at 21, system 'M' at 23, and the first extended
        // header size at 24.
        EXPECT_EQ(h.substr(2, 5), e.method);
        EXPECT_EQ(u32(h, 7), e.data.size());
        EXPECT_EQ(u32(h, 11), e.data.size());
        EXPECT_EQ(u32(h, 15), e.time);
        EXPECT_EQ(u8(h, 19), e.attribute);
        EXPECT_EQ(u8(h, 20), 2u);
        EXPECT_EQ(u16(h, 21), lzh::crc16_of(e.data));
        EXPECT_EQ(h[23], 'M');
        // Extended headers: each announced by the length before it.
        std::string name, directory;
        bool header_crc_ok = false;
        size_t q = 26;
        // Each extended header is a type byte, its data, and the two-byte size of the next one, so
        // its data is size minus 3 bytes and the next size sits in its last two bytes; a size of 0
        // ends the chain.
        for (size_t size = u16(h, 24); size != 0; size = u16(h, q - 2)) {
            ASSERT_GE(size, 3u);
            // A size that would run past the header stops the test before substr reads a wrong
            // field.
            ASSERT_LE(q + size, length);
            std::string data = h.substr(q + 1, size - 3);
            switch (h[q]) {
            case 0x00: {
                // The header CRC covers the whole header with its own two CRC bytes set to zero,
                // so it is computed on a zeroed copy.
                std::string zeroed = h;
                zeroed[q + 1] = zeroed[q + 2] = '\0';
                header_crc_ok = u16(data, 0) == lzh::crc16_of(zeroed);
                break;
            }
            case 0x01: name = data; break;
            case 0x02: directory = data; break;
            // Only the header CRC, name and directory types are expected; any other type fails.
            default: ADD_FAILURE() << "extended header " << int(h[q]);
            }
            q += size;
        }
        EXPECT_TRUE(header_crc_ok);
        EXPECT_EQ(name, e.name);
        EXPECT_EQ(directory, e.directory);
        EXPECT_EQ(a.substr(at + length, e.data.size()), e.data);
        // Stored data follows each header directly, so the next header starts after the data.
        at += length + e.data.size();
    }
    // After the four entries only the end marker byte remains.
    EXPECT_EQ(a.substr(at), std::string(1, '\0'));
    // The known CRC-16/ARC value, stored for "123456789".
    EXPECT_EQ(u16(a, 21), 0xBB3Du);
}

TEST(Pack, FolderArchiveListsAndExtractsWithAnIndependentReader)
{
    std::string classes = VORNSFX_JLHA_CLASSES;
    // The test is skipped, not failed, when java, the LZH library jar or the compiled
    // ListAndExtract class cannot be found.
    if (system("command -v java >/dev/null 2>&1") != 0 || !e2e::exists(VORNSFX_JLHA_JAR) ||
        !e2e::exists(classes + "/ListAndExtract.class"))
        GTEST_SKIP() << "java, " VORNSFX_JLHA_JAR " or the compiled ListAndExtract is missing";

    TempDir dir;
    std::string big;
    // 70000 bytes, more than 65535, so the sizes need more than 16 bits; the mixed pattern keeps
    // the bytes from repeating in short runs.
    for (int i = 0; i < 70000; ++i)
        big += static_cast<char>(i * 7 + i / 251);
    struct File {
        // Files are listed in the order the reader is expected to print them, since line i is
        // compared with files[i].
        std::string path, data;  // path relative to src; folders end in '/'
        time_t time;
    } files[] = {
        {"a.txt", "alpha\n", 1300000001},
        {"docs/", "", 1300000002},
        {"docs/empty.txt", "", 1300000003},
        {"docs/nested/", "", 1300000004},
        {"docs/nested/big.bin", big, 1300000005},
        {"docs/日本語の説明.txt", "説明\n", 1300000006},
        {"empty folder/", "", 1300000007},
        {PADDED_NAME, "padded", 1300000008},
    };
    for (const File& f : files) {
        if (f.path.back() == '/')
            mkdir((dir / ("src/" + f.path)).c_str(), 0777);
        else
            e2e::write_file(dir / ("src/" + f.path), f.data);
    }
    // Times are set only after every file exists, because creating a file inside a folder changes
    // that folder's time.
    for (const File& f : files)  // folders last touched by their files
        set_mtime(dir / ("src/" + f.path), f.time);

    auto result = pack({"--stub", VORNSFX_STUB, "-o", dir / "out.sfx", "--no-config", "--method", "lh0", "--from-dir",
                        dir / "src"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Drops the stub area and the one-byte block so that the reader gets a bare .lzh file.
    e2e::write_file(dir / "archive.lzh", e2e::read_file(dir / "out.sfx").substr(STUB_SIZE + 1));

    // The paths are passed as $0 to $3 of sh -c, so names with spaces reach java unsplit; LC_ALL
    // C.UTF-8 makes it print the Japanese name as UTF-8.
    auto listed = e2e::run({"/bin/sh", "-c",
                            "exec java -cp \"$0:$1\" ListAndExtract \"$2\" \"$3\"",
                            VORNSFX_JLHA_JAR, classes, dir / "archive.lzh", dir / "x"},
                           {.env = {{"LC_ALL", "C.UTF-8"}}});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> lines = split(listed.out, '\n');
    ASSERT_EQ(lines.size(), std::size(files)) << listed.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        const File& f = files[i];
        SCOPED_TRACE(f.path);
        std::vector<std::string> fields = split(lines[i], '\t');
        // Fields per line: method, stored size, original size, CRC in four lowercase hex digits,
        // time, header level and path.
        ASSERT_EQ(fields.size(), 7u) << lines[i];
        bool folder = f.path.back() == '/';
        char crc[8];
        // A folder has no data, so its CRC is that of the empty string.
        snprintf(crc, sizeof crc, "%04x", lzh::crc16_of(f.data));
        EXPECT_EQ(fields[0], folder ? "-lhd-" : "-lh0-");
        EXPECT_EQ(fields[1], std::to_string(f.data.size()));
        EXPECT_EQ(fields[2], std::to_string(f.data.size()));
        EXPECT_EQ(fields[3], crc);
        EXPECT_EQ(fields[4], std::to_string(f.time));
        EXPECT_EQ(fields[5], "2");
        EXPECT_EQ(fields[6], f.path);
        if (folder)
            EXPECT_TRUE(e2e::exists(dir / ("x/" + f.path)));
        else
            EXPECT_EQ(e2e::read_file(dir / ("x/" + f.path)), f.data);
    }
}

// ---- The stub reading the block ---------------------------------------------

TEST(Pack, StubStartsOnlyWithACompleteBlock)
{
    // 16 bytes: present, title "Ti", Program Files 0, destination "D", link target "L", modes 3, 1
    // and 2, launch "R", shortcut "S". The explicit length keeps the zero bytes.
    std::string full_block = std::string("\x01\x02" "Ti" "\x00\x01" "D" "\x01" "L" "\x03\x01\x02" "\x01" "R" "\x01" "S", 16);
    struct Case {
        const char* name;
        std::string payload;
        bool starts;
    } cases[] = {
        {"one byte of a full block", "\x01", false},
        {"all but the last byte", full_block.substr(0, full_block.size() - 1), false},
        {"cut inside the title", full_block.substr(0, 3), false},
        {"complete block", full_block, true},
        {"complete block and an empty archive", full_block + std::string(1, '\0'), true},
        {"no configuration", std::string(1, '\0'), true},
    };
    std::string stub = e2e::read_file(VORNSFX_STUB);
    // Padded as the packer pads it, so the payload starts at STUB_SIZE.
    stub.resize(STUB_SIZE, '\0');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        e2e::write_file(dir / "sfx", stub + c.payload);
        chmod((dir / "sfx").c_str(), 0755);
        // Writing .keep creates the run folder that serves as the working folder of the stub.
        e2e::write_file(dir / "run/.keep", "");
        auto result = e2e::run({dir / "sfx"}, {.cwd = dir / "run", .timeout_seconds = 30});
        if (c.starts)
            EXPECT_EQ(result.status, 0) << result.err;
        else
            EXPECT_NE(result.status, 0);
    }
}

TEST(Pack, EndsTheArchiveWithItsMarkerSoThatASignatureBehindIsNotRead)
{
    // What Authenticode signing appends to the file: a certificate table,
    // here its first bytes (length, revision 2, type 2: a PKCS #7 block)
    // and filler. Read as a header it would be damaged or unknown.
    std::string table("\xA8\x05\x00\x00\x00\x02\x02\x00\x30\x82\x05\x9C\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02",
                      23);
    table.resize(0x5A8, '\x5A');
    std::string archive = named_files_archive();
    // The same archive with its end marker removed.
    std::string without_marker = archive.substr(0, archive.size() - 1);

    TempDir dir;
    e2e::write_file(dir / "whole.lzh", archive);
    e2e::write_file(dir / "cut.lzh", without_marker);
    // What the stub extracts from the archive with its marker, unsigned.
    ASSERT_EQ(pack({"--stub", VORNSFX_STUB, "-o", dir / "plain", "--no-config", dir / "whole.lzh"}).status, 0);
    e2e::write_file(dir / "run-plain/.keep", "");
    ASSERT_EQ(e2e::run({dir / "plain"}, {.cwd = dir / "run-plain", .timeout_seconds = 30}).status, 0);
    std::vector<std::string> extracted = e2e::list_tree(dir / "run-plain");
    // More than six entries, so the six named files really were extracted into the tree.
    ASSERT_GT(extracted.size(), 6u);
    for (const char* input : {"whole.lzh", "cut.lzh"}) {
        SCOPED_TRACE(input);
        auto result = pack({"--stub", VORNSFX_STUB, "-o", dir / "sfx", "--no-config", dir / input});
        ASSERT_EQ(result.status, 0) << result.err;
        std::string out = e2e::read_file(dir / "sfx");
        // Both inputs give the archive with its marker, so the packer adds the marker when the
        // input has none.
        EXPECT_EQ(out.substr(STUB_SIZE + 1), archive);  // behind the one-byte block
        // Appends the table after the marker, as signing would.
        e2e::write_file(dir / "sfx", out + table);
        chmod((dir / "sfx").c_str(), 0755);

        std::string run_dir = dir / (std::string("run-") + input);
        e2e::write_file(run_dir + "/.keep", "");
        auto run = e2e::run({dir / "sfx"}, {.cwd = run_dir, .timeout_seconds = 30});
        EXPECT_EQ(run.status, 0);
        // The stub must stop at the marker: it must neither read the table as a header nor print
        // anything about it.
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(e2e::list_tree(run_dir), extracted);
        EXPECT_EQ(e2e::read_file(run_dir + "/readme.txt"), "data of readme.txt");

        // The packer's own readers stop at the marker too.
        for (const char* mode : {"--list", "--test", "--show"}) {
            auto read = pack({mode, dir / "sfx"});
            EXPECT_EQ(read.status, 0) << mode << ": " << read.out << read.err;
        }
    }
}

TEST(Pack, PackedFileRunsAsTheStub)
{
    TempDir dir;
    e2e::write_file(dir / "run/.keep", "");
    auto result = pack({"--stub", VORNSFX_STUB, "-o", dir / "sfx", "--no-config", SAMPLE_ARCHIVE});
    ASSERT_EQ(result.status, 0) << result.err;
    struct stat st;
    ASSERT_EQ(stat((dir / "sfx").c_str(), &st), 0);
    // The packed file gets the owner's execute bit, so it can be run without a chmod.
    EXPECT_NE(st.st_mode & S_IXUSR, 0u);
    auto run = e2e::run({dir / "sfx"}, {.cwd = dir / "run", .timeout_seconds = 30});
    EXPECT_EQ(run.status, 0) << run.err;
}
