// The packer's pieces on their own: CRC-16, the block encoder, the archive
// check against hand-made headers, the level-2 headers it writes, code page
// conversion and the output file.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include "tools/pack/archive.h"
#include "tools/pack/block.h"
#include "tools/pack/codepage.h"
#include "tools/pack/failure.h"
#include "tools/pack/output.h"
#include "tools/pack/progress.h"
#include "tools/pack/writer.h"

using namespace pack;

namespace {

// Writes the low byte first; bits above 16 are cut off.
std::string le16(unsigned v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}

std::string le32(uint32_t v)
{
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// Base header fields from offset 2 to 20.
std::string fields(const std::string& method, uint32_t packed, unsigned level)
{
    // These 19 bytes cover offsets 2 to 20: the method, the packed and original sizes (equal,
    // since the data is stored), a zero time stamp, attribute 0x20 and the level.
    return method + le32(packed) + le32(packed) + le32(0) + '\x20' + static_cast<char>(level);
}

// Level 0 with a CRC (S - n = 22).
std::string level0(const std::string& name, const std::string& data, const std::string& method = "-lh0-")
{
    // The body is everything after the size and checksum bytes: 19 field bytes, the name length,
    // the name and the CRC, which is 22 bytes plus the name. Its size becomes the first byte, and
    // the checksum byte stays zero.
    std::string body = fields(method, static_cast<uint32_t>(data.size()), 0) +
                       static_cast<char>(name.size()) + name + le16(crc16(data.data(), data.size()));
    return static_cast<char>(body.size()) + std::string(1, '\0') + body + data;
}

// Level 1 with its OS id and the given extended headers (whole, each ending
// in the next one's length) counted in the packed size.
std::string level1(const std::string& name, const std::string& data, unsigned first_length = 0,
                   const std::string& extended = "")
{
    // The packed size also counts the extended headers placed between the base header and the
    // data, so "data" with a 7-byte extended header gives 11. The body ends with the CRC, 'M' and
    // the first extended header's length.
    uint32_t packed = static_cast<uint32_t>(data.size() + extended.size());
    std::string body = fields("-lh0-", packed, 1) + static_cast<char>(name.size()) + name +
                       le16(crc16(data.data(), data.size())) + 'M' + le16(first_length);
    return static_cast<char>(body.size()) + std::string(1, '\0') + body + extended + data;
}

// Level 2 whose extended area is given whole (starting with the first
// length field at offset 24).
std::string level2(const std::string& extended, const std::string& data, size_t length = 0)
{
    // The first two bytes hold the header length. With 0, it is the header's own size; a given
    // length lets a test declare a size that disagrees with the bytes.
    std::string h = le16(0) + fields("-lh0-", static_cast<uint32_t>(data.size()), 2) +
                    le16(crc16(data.data(), data.size())) + 'M' + extended;
    if (length == 0)
        length = h.size();
    h.replace(0, 2, le16(static_cast<unsigned>(length)));
    return h + data;
}

// This builds the first length field, then one type-1 extended header holding the name and ending
// in a next length of 0. The length n + 3 counts the type byte, the name and that next-length
// field.
std::string name_extension(const std::string& name)
{
    return le16(static_cast<unsigned>(name.size() + 3)) + '\x01' + name + le16(0);
}

// check_archive on bytes; the message of its refusal, or "" when accepted.
std::string check(const std::string& bytes)
{
    // The bytes go through a temporary file because check_archive reads a FILE*. After acceptance
    // the stream must be back at offset 0; on refusal the Failure's message is returned.
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    std::string message;
    try {
        check_archive(f, "a.lzh");
        EXPECT_EQ(ftell(f), 0);
    } catch (const Failure& e) {
        message = e.what();
    }
    fclose(f);
    return message;
}

}  // namespace

TEST(PackCrc16, KnownValue)
{
    // 0xBB3D is the well-known CRC-16/ARC check value of "123456789". The third argument continues
    // an earlier CRC, so "12345" then "6789" gives the same value, and no bytes give 0.
    EXPECT_EQ(crc16("123456789", 9), 0xBB3D);
    EXPECT_EQ(crc16("6789", 4, crc16("12345", 5)), 0xBB3D);
    EXPECT_EQ(crc16("", 0), 0);
}

TEST(PackCrc16, EightBytesAStepAndJoinedFromParts)
{
    std::string data;
    for (int i = 0; i < 3000; ++i)
        data += static_cast<char>(i * 37 + i / 7);
    // This bit-by-bit reference uses the reflected polynomial 0xA001 and a start value of 0.
    auto bitwise = [](const std::string& s) {
        uint16_t crc = 0;
        for (unsigned char c : s) {
            crc ^= c;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
        return crc;
    };
    // Lengths on both sides of 8 and 16 cover whole eight-byte steps, a leftover tail, and no
    // bytes at all.
    for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 3000}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(crc16(data.data(), length), bitwise(data.substr(0, length)));
    }
    // crc16_combine joins two parts' CRCs given the second part's length. Splits at 0 and 3000
    // leave one part empty.
    for (size_t split : {0, 1, 8, 1000, 2999, 3000}) {
        SCOPED_TRACE(split);
        uint16_t a = crc16(data.data(), split), b = crc16(data.data() + split, data.size() - split);
        EXPECT_EQ(crc16_combine(a, b, data.size() - split), bitwise(data));
    }
}

// The check must accept a missing end byte, bytes after the end byte, any method of the form -xxx-
// and mixed header levels. "level 2 of 300 bytes" is 24 fixed bytes plus 2 + 1 + 271 + 2 of
// extended area.
TEST(PackCheckArchive, AcceptsWellFormedArchives)
{
    const std::string end(1, '\0');
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty archive", end},
        {"level 0", level0("a.txt", "abc") + end},
        {"level 0 then level 1 then level 2", level0("a", "1") + level1("b", "22") +
                                                  level2(name_extension("c"), "333") + end},
        {"no end marker", level0("a.txt", "abc")},
        {"bytes after the end marker", level0("a.txt", "abc") + end + "\x1A junk"},
        {"level 1 with an extended header",
         level1("", "data", 7, std::string("\x01" "name", 5) + le16(0))},
        {"level 2 of 300 bytes", level2(name_extension(std::string(271, 'n')), "x")},
        {"another method id", level0("a", "zz", "-lh5-") + end},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.bytes), "") << c.name;
}

// good is a 29-byte level-0 header plus 3 data bytes, 32 in all. Byte 20 is the level, byte 6 is
// the method's closing '-', and lowering byte 0 makes S - n equal 21.
TEST(PackCheckArchive, RefusesWhatTheStubCannotWalk)
{
    const std::string end(1, '\0');
    std::string good = level0("a.txt", "abc");
    std::string bad_level = good;
    bad_level[20] = 3;
    std::string bad_method = good;
    bad_method[6] = 'x';
    std::string odd_layout = good;  // S - n = 21
    odd_layout[0] = static_cast<char>(odd_layout[0] - 1);
    // The damaged second header is reported at offset 32, the size of good. 227 name bytes make a
    // level-2 header of 24 + 2 + 1 + 227 + 2 = 256, whose low length byte 0 reads as the end. A
    // length of 2 cannot hold a type byte and a next length. A declared 40 runs past the 31-byte
    // header, and a declared 20 is shorter than the 26 bytes written before the extended area.
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty file", "", "not an LZH archive (the file is empty)"},
        {"text", "Hello, this is plain text and no archive at all", "not an LZH archive"},
        {"end byte followed by more", end + good, "only an empty archive"},
        {"header level 3", bad_level, "unknown header level 3"},
        {"bad method id", bad_method, "no method id"},
        {"unknown layout", odd_layout, "unknown header layout"},
        {"header cut short", good.substr(0, 15), "cut short"},
        {"data cut short", good.substr(0, good.size() - 1), "truncated"},
        {"second header damaged", good + bad_method + end, "damaged archive: no method id of the form -xxx- at offset 32"},
        {"level-2 header of 256 bytes reads as the end",
         good + level2(name_extension(std::string(227, 'n')), "x"), "reads as the end of the archive"},
        {"level-2 extended header of length 2", level2(le16(2) + "xx", ""), "extended header"},
        {"level-2 extended header beyond the header", level2(le16(40) + "\x01" "ab" + le16(0), ""),
         "extended header"},
        {"level-2 header too short", level2("", "", 20), "only 20 bytes"},
        {"level-1 extended headers beyond the packed size",
         [] { std::string s = level1("", "", 7, std::string("\x01" "name", 5) + le16(0));
              // Offset 7 holds the packed size. Setting it to 4 leaves it smaller than the 7 bytes
              // of extended header the level-1 header announces.
              s.replace(7, 4, le32(4)); return s; }(),
         "longer than the packed size"},
        {"level-1 extended header of length 1", level1("", "", 1, "x"), "extended header"},
    };
    // Every refusal must contain its fragment and start with the archive name given to
    // check_archive.
    for (const Case& c : cases) {
        std::string message = check(c.bytes);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(message.rfind("a.lzh: ", 0), 0u) << c.name << ": " << message;
    }
}

// The expected header is 24 fixed bytes, then the first length 5 at 24 and a type-0 extended
// header at 26 with two data bytes. Next come the name header (8 = 1 + 5 + 2) and the folder
// header (11 = 1 + "dir\xFFsub\xFF" + 2), 50 bytes in all. Each folder name is followed by 0xFF.
TEST(PackLevel2Header, FieldsExtendedHeadersAndOwnCrc)
{
    FolderEntry file;
    file.folders = {"dir", "sub"};
    file.name = "f.txt";
    file.size = 9;
    file.time = 0x01020304;
    std::string h = level2_header(file, 0xBB3D);
    ASSERT_EQ(h.size(), 26u + 5 + 8 + 11);
    EXPECT_EQ(h.substr(0, 2), le16(50));
    EXPECT_EQ(h.substr(2, 5), "-lh0-");
    EXPECT_EQ(h.substr(7, 8), le32(9) + le32(9));
    EXPECT_EQ(h.substr(15, 4), le32(0x01020304));
    EXPECT_EQ(h[19], 0x20);
    EXPECT_EQ(h[20], 2);
    EXPECT_EQ(h.substr(21, 2), le16(0xBB3D));
    EXPECT_EQ(h[23], 'M');
    EXPECT_EQ(h.substr(24, 2), le16(5));
    EXPECT_EQ(h.substr(26, 1), std::string(1, '\0'));
    EXPECT_EQ(h.substr(29), le16(8) + "\x01" "f.txt" + le16(11) + "\x02" "dir\xFF" "sub\xFF" + le16(0));
    // The header CRC must equal the CRC of the whole header with its own two bytes taken as zero.
    std::string zeroed = h;
    zeroed.replace(HEADER_CRC_OFFSET, 2, le16(0));
    EXPECT_EQ(h.substr(HEADER_CRC_OFFSET, 2), le16(crc16(zeroed.data(), zeroed.size())));

    // A folder entry gets method -lhd-, attribute 0x10 instead of 0x20, and no name header: only a
    // 7-byte type-2 folder header follows the first extended header.
    FolderEntry folder;
    folder.is_folder = true;
    folder.folders = {"dir"};
    std::string d = level2_header(folder, 0);
    EXPECT_EQ(d.substr(2, 5), "-lhd-");
    EXPECT_EQ(d[19], 0x10);
    EXPECT_EQ(d.substr(29), le16(7) + "\x02" "dir\xFF" + le16(0));
}

// Names of 200 to 239 bytes carry the header length across 256, where a low byte of 0 would read
// as the end of the archive. The written length must still equal the header's size, and the header
// plus one end byte must pass the check.
TEST(PackLevel2Header, LengthNeverEndsInAZeroByte)
{
    for (size_t n = 200; n < 240; ++n) {
        FolderEntry file;
        file.name = std::string(n, 'n');
        std::string h = level2_header(file, 0);
        size_t length = static_cast<unsigned char>(h[0]) | static_cast<unsigned char>(h[1]) << 8;
        EXPECT_EQ(length, h.size());
        EXPECT_NE(h[0], '\0') << n;
        std::string one = h + std::string(1, '\0');
        EXPECT_EQ(check(one), "") << n;
    }
}

// A 255-byte title encodes to 265 bytes, 10 besides the title; a 256-byte title is refused.
TEST(PackBlock, LengthLimits)
{
    BlockFields f;
    f.title = std::string(255, 't');
    EXPECT_EQ(encode_block(f).size(), 10u + 255);
    f.title += 't';
    EXPECT_THROW(encode_block(f), Failure);

    // A destination under Program Files without a drive may have 242 bytes at most. With a drive,
    // or outside Program Files, the limit is 255, so "C:" plus 241 bytes passes even with
    // under_program_files set.
    struct Case {
        const char* name;
        std::string destination;
        bool program_files;
        bool accepted;
    } cases[] = {
        {"242 under Program Files", std::string(242, 'd'), true, true},
        {"243 under Program Files", std::string(243, 'd'), true, false},
        {"243 with a drive", "C:" + std::string(241, 'd'), true, true},
        {"243 under the current folder", std::string(243, 'd'), false, true},
        {"255 with a drive", "D:" + std::string(253, 'd'), false, true},
        {"256", "D:" + std::string(254, 'd'), false, false},
    };
    for (const Case& c : cases) {
        BlockFields g;
        g.destination = c.destination;
        g.under_program_files = c.program_files;
        bool accepted = true;
        try {
            encode_block(g);
        } catch (const Failure&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.name;
    }
}

// The four names map onto 0 to 3 in both directions. An unknown or empty name returns false
// instead of throwing.
TEST(PackBlock, ModeNamesAndValues)
{
    struct Case {
        const char* name;
        uint8_t value;
    } cases[] = {{"off", 0}, {"offered", 1}, {"forced", 2}, {"checked", 3}};
    for (const Case& c : cases) {
        ShortcutMode mode;
        ASSERT_TRUE(parse_mode(c.name, &mode));
        EXPECT_EQ(mode, c.value);
        EXPECT_STREQ(mode_name(c.value), c.name);
    }
    ShortcutMode mode;
    EXPECT_FALSE(parse_mode("on", &mode));
    EXPECT_FALSE(parse_mode("", &mode));
    // Only the low two bits are read, so 0xFF & 3 = 3 gives "checked".
    EXPECT_STREQ(mode_name(0xFF), "checked");  // bits 2 to 7 carry no mode
}

// from_utf8 throws on a character the code page cannot hold and on a cut-off sequence. to_utf8
// does not throw on a lone lead byte; it writes the byte as a "\\x81" escape. An unknown code page
// name fails in the constructor.
TEST(PackCodePage, ConvertsAsWindowsDoesAndShowsWhatItCannot)
{
    CodePage cp(DEFAULT_ENCODING);
    EXPECT_EQ(cp.from_utf8("～①表", "t"), "\x81\x60\x87\x40\x95\x5C");
    EXPECT_EQ(cp.to_utf8("\x81\x60\x87\x40\x95\x5C"), "～①表");
    EXPECT_THROW(cp.from_utf8("\xE2\x98\x83", "t"), Failure);  // snowman
    EXPECT_THROW(cp.from_utf8("\xC3", "t"), Failure);          // cut-off UTF-8
    EXPECT_EQ(cp.to_utf8("a\x81"), "a\\x81");                   // lead byte at the end
    EXPECT_THROW(CodePage("NO-SUCH-CODE-PAGE"), Failure);
}

// Without commit, destroying the OutputFile leaves no file at the path. With commit, the file
// exists and is executable. rmdir succeeding shows no temporary is left in the folder.
TEST(PackOutputFile, LeavesNothingUnlessCommitted)
{
    char folder[] = "/tmp/vornsfx-out-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/out.exe";
    {
        OutputFile out(path);
        out.write("abc");
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    {
        OutputFile out(path);
        out.write("abc");
        out.commit();
    }
    EXPECT_EQ(access(path.c_str(), X_OK), 0);
    unlink(path.c_str());
    EXPECT_EQ(rmdir(folder), 0);  // no temporary left either
}

// The scanned size differs from the 3,000,000 bytes on disk in both directions; in the last case
// the scanned end falls inside the final piece. Each failure must name the source, and the
// uncommitted output must be gone, for stored (0 bits) and packed (16 bits) writing alike.
TEST(PackFolderArchive, AFileThatVanishesOrChangesSizeFailsNamingIt)
{
    char folder[] = "/tmp/vornsfx-writer-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string file = std::string(folder) + "/data.bin";
    FILE* f = fopen(file.c_str(), "wb");
    std::string data(3000000, 'a');  // three pieces of the encoder
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    struct Case {
        const char* name;
        std::string source;
        uint32_t size;  // as the scan saw it
        const char* message;
    } cases[] = {
        {"vanished", std::string(folder) + "/gone.bin", 100, "cannot read"},
        {"shrank", file, 3000001, "changed while it was being packed"},
        {"grew", file, 2999999, "changed while it was being packed"},
        {"grew within the last piece", file, 2500000, "changed while it was being packed"},
    };
    for (int bits : {0, 16}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bits ? " packed" : " stored"));
            FolderEntry entry;
            entry.source = c.source;
            entry.name = "data.bin";
            entry.size = c.size;
            Compression compression;
            compression.dictionary_bits = bits;
            compression.level = 1;
            std::string output = std::string(folder) + "/out.exe";
            try {
                OutputFile out(output);
                Progress progress(c.size, false);
                write_folder_archive({entry}, &out, compression, &progress);
                ADD_FAILURE() << "no failure";
            } catch (const Failure& e) {
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.source), std::string::npos) << e.what();
            }
            EXPECT_NE(access(output.c_str(), F_OK), 0);
        }
    }
    unlink(file.c_str());
    EXPECT_EQ(rmdir(folder), 0);
}

TEST(PackProgress, LineShowsShareSizesRateAndTimeLeft)
{
    EXPECT_EQ(progress_line(0, 0, 0), "[########################] 100%  0.0 of 0.0 MB");
    EXPECT_EQ(progress_line(5000000, 20000000, 2.0),
              "[######..................]  25%  5.0 of 20.0 MB  2.5 MB/s  0:06 left");
    EXPECT_EQ(with_commas(1234567), "1,234,567");
    EXPECT_EQ(with_commas(999), "999");
}
