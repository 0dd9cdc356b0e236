// The entry header reader: layouts of levels 0, 1 and 2, extended headers,
// paths, and headers that are cut short or lie about their lengths.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <random>
#include <string>

#include "app/sfx_app.h"
#include "extract/header.h"
#include "lzh_builder.h"
#include "test_support.h"

using lzh::Common;

namespace {

// Reads one header from the given bytes; `position` gets the stream
// position afterwards.
struct Reader {
    // The app is cleared before the stream is attached, the same order the fuzz target uses. The
    // stream is then the only input `read_entry_header` sees.
    explicit Reader(const std::string& bytes)
    {
        clear_app(&app);
        app.archive = test_support::stream_of(bytes);
    }
    // Each Reader owns its app, so every case in a loop starts from a fresh, cleared app.
    // `release_app` runs exactly once, when the Reader leaves scope.
    ~Reader() { release_app(&app); }
    // Only HEADER_READ counts as true, so HEADER_END and HEADER_DAMAGED both give false. Tests
    // that must tell those two apart use `read_traced` instead.
    bool read() { return read_entry_header(&app, &header) == HEADER_READ; }
    // The result and the message boxes shown, as a run without a terminal
    // prints them.
    HeaderRead read_traced(std::string* boxes)
    {
        // Capturing stderr around this single call keeps only what this read printed. The text is
        // compared whole with ARCHIVE_DAMAGED, UNKNOWN_HEADER or the empty string.
        testing::internal::CaptureStderr();
        HeaderRead result = read_entry_header(&app, &header);
        *boxes = testing::internal::GetCapturedStderr();
        return result;
    }
    // After a successful read this is where the entry's packed data begins. The tests expect it to
    // equal the length of the header they built.
    long position() { return ftell(app.archive); }

    SfxApp app;
    LzhHeader header;
};

// Sets TZ for one scope and puts back the previous value on destruction, or unsets TZ if it had
// none. Calling `tzset` after each change makes the C library's local-time conversions follow the
// new zone.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        const char* old = getenv("TZ");
        // `had_` separates an unset TZ from one set to some value. The value is copied because
        // `setenv` may overwrite the string that `getenv` returned.
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    std::string old_;
};

// Packs a DOS date and time: year minus 1980 from bit 25, month from bit 21, day from 16, hour
// from 11, minute from 5, and seconds halved in the low bits. Fields are not range checked, so
// month 13 or hour 24 still fit their bits and reach the reader as they are. For example,
// 1980-01-01 gives 1 << 21 | 1 << 16.
uint32_t dos_stamp(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return static_cast<uint32_t>(year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 |
           second / 2;
}

// "書庫が壊れています。" (the archive is damaged), in Shift-JIS, without a
// caption of its own; and the box of an unknown layout.
const std::string ARCHIVE_DAMAGED =
    "Error: \x8F\x91\x8C\xC9\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42\n";
// The box for a layout the reader does not know. The level 0 size checks expect this box rather
// than ARCHIVE_DAMAGED.
const std::string UNKNOWN_HEADER = "Vorn SFX: Unknown header\n";

}  // namespace

TEST(ReadEntryHeader, Level0LayoutsByWhatFollowsTheName)
{
    struct Case {
        const char* what;
        // The layout is chosen by the tail length alone. A tail of 0 means no CRC, 2 adds a CRC, 4
        // adds the OS id, and 5 ignores the extra byte. Tails of 1 and 3 are refused.
        std::string tail;  // bytes after the name; S - n = 20 + its length
        bool ok, has_crc;
        uint16_t crc;
        uint8_t os_id;
    } cases[] = {
        {"S-n 20: no CRC", "", true, false, 0, 0},
        {"S-n 22: CRC, no OS id", "\x34\x12", true, true, 0x1234, 0},
        {"S-n 24: CRC and OS id", std::string("\x34\x12M\0", 4), true, true, 0x1234, 'M'},
        {"S-n 25: one more byte ignored", std::string("\x34\x12U\0\0", 5), true, true, 0x1234, 'U'},
        {"S-n 21: unknown", "\x34", false, false, 0, 0},
        {"S-n 23: unknown", "\x34\x12M", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        Common common;
        common.packed = 3;
        common.original = 7;
        std::string header = lzh::level0(common, "a.txt", c.tail);
        // The three trailing bytes match `packed = 3`. The position check below shows the reader
        // stops before them.
        Reader r(header + "xyz");
        ASSERT_EQ(r.read(), c.ok) << c.what;
        if (!c.ok)
            continue;
        EXPECT_STREQ(r.header.path, "a.txt") << c.what;
        EXPECT_EQ(r.header.has_crc, c.has_crc) << c.what;
        EXPECT_EQ(r.header.crc, c.crc) << c.what;
        EXPECT_EQ(r.header.os_id, c.os_id) << c.what;
        EXPECT_EQ(r.header.packed_size, 3u) << c.what;
        EXPECT_EQ(r.header.original_size, 7u) << c.what;
        EXPECT_EQ(r.header.level, 0) << c.what;
        EXPECT_STREQ(r.header.method_id, "-lh0-") << c.what;
        EXPECT_EQ(r.position(), static_cast<long>(header.size())) << c.what;
    }
}

TEST(ReadEntryHeader, ArchiveEndsAtZeroByteOrEndOfStream)
{
    // A single zero byte and an empty stream both end the archive. Neither counts as damage.
    for (const std::string& bytes : {std::string(1, '\0'), std::string()}) {
        Reader r(bytes);
        std::string boxes;
        EXPECT_EQ(r.read_traced(&boxes), HEADER_END);
        EXPECT_EQ(boxes, "");  // silently
    }
}

TEST(ReadEntryHeader, Level1ExtendedHeadersAreTakenOutOfThePackedSize)
{
    Common common;
    common.packed = 100;
    common.attribute = 0x20;
    std::string long_name(37, 'n');
    std::string header = lzh::level1(common, "x", 0xBEEF, 'M',
                                     {{0x01, long_name}, {0x40, std::string("\x21\x00", 2)}});
    // The 45 bytes of extended headers are the name (37 + 3) and the attribute (2 + 3). Each
    // extended header carries 3 bytes besides its contents.
    ASSERT_EQ(header.size(), 27u + 1 + 45);
    Reader r(header + std::string(100, 'd'));
    ASSERT_TRUE(r.read());
    EXPECT_EQ(r.header.packed_size, 100u);  // 145 stored, minus 40 + 5
    EXPECT_STREQ(r.header.path, long_name.c_str());
    // The attribute extended header replaces the base attribute 0x20 because the OS id is 'M'.
    EXPECT_EQ(r.header.attribute, 0x21);
    EXPECT_EQ(r.header.crc, 0xBEEF);
    EXPECT_EQ(r.header.os_id, 'M');
    EXPECT_EQ(r.header.level, 1);
    EXPECT_EQ(r.position(), static_cast<long>(header.size()));
}

TEST(ReadEntryHeader, Level2TypicalHeaderOf71Bytes)
{
    Common common;
    common.packed = 9;
    common.stamp = 1234567890;
    std::string name(37, 'q');
    std::string header = lzh::level2(common, 0x4321, 'M', {{0x00, "\x11\x22"}, {0x01, name}});
    // This is 26 fixed bytes plus the extended headers: 2 + 3 for the 0x00 one and 37 + 3 for the
    // name.
    ASSERT_EQ(header.size(), 71u);
    Reader r(header + "packeddat");
    ASSERT_TRUE(r.read());
    EXPECT_STREQ(r.header.path, name.c_str());
    EXPECT_EQ(r.header.packed_size, 9u);
    // The stamp passes through unchanged, with no DOS conversion and no time zone applied.
    EXPECT_EQ(r.header.time, 1234567890);  // level 2 keeps UTC seconds
    EXPECT_EQ(r.header.crc, 0x4321);
    EXPECT_TRUE(r.header.has_crc);
    EXPECT_EQ(r.position(), 71);
}

TEST(ReadEntryHeader, Level2LongerThan255BytesIsReadWhole)
{
    Common common;
    common.packed = 4;
    // The filler is sized so that 26 fixed bytes, the 6-byte name header and its own 3 bytes come
    // to 300. That is more than a single length byte could state.
    std::string header = lzh::level2(common, 0, 'U', {{0x01, "big"}, {0x7E, std::string(300 - 26 - 6 - 3, 'z')}});
    ASSERT_EQ(header.size(), 300u);
    std::string next = lzh::stored_entry("next.txt", "hi");
    Reader r(header + "data" + next);
    ASSERT_TRUE(r.read());
    EXPECT_STREQ(r.header.path, "big");
    EXPECT_EQ(r.position(), 300);
    // Skips the 4 packed bytes, as the walk does, to reach the next entry's header.
    fseek(r.app.archive, 300 + 4, SEEK_SET);
    ASSERT_TRUE(r.read());
    EXPECT_STREQ(r.header.path, "next.txt");
}

TEST(ReadEntryHeader, PathsFromNamesAndDirectories)
{
    struct Case {
        const char* what;
        std::string header;
        std::string path;
    } cases[] = {
        {"level 0 backslash", lzh::level0(Common(), "dir\\file", lzh::crc_tail(0)), "dir/file"},
        {"Shift-JIS 0x5C second byte kept", lzh::level0(Common(), "\x83\x5C\\x", lzh::crc_tail(0)),
         "\x83\x5C/x"},
        {"level 2 directory with 0xFF, no name", lzh::level2(Common(), 0, 'U', {{0x02, "dir\xFFsub\xFF"}}),
         "dir/sub/"},
        {"level 2 directory with 0xFF, empty name",
         lzh::level2(Common(), 0, 'U', {{0x01, ""}, {0x02, "dir\xFFsub\xFF"}}), "dir/sub/"},
        {"level 2 directory and name", lzh::level2(Common(), 0, 'U', {{0x02, "a\\b/"}, {0x01, "c\\d"}}),
         "a/b/c/d"},
        {"level 1 directory and name",
         lzh::level1(Common(), "base", 0, 'U', {{0x02, "d\xFF"}, {0x01, "e"}}), "d/e"},
        {"level 1 keeps the base name without a name header",
         lzh::level1(Common(), "base", 0, 'U', {{0x02, "d\xFF"}}), "d/base"},
        {"the last name header wins", lzh::level2(Common(), 0, 'U', {{0x01, "one"}, {0x01, "two"}}), "two"},
        {"level 2 without a name", lzh::level2(Common(), 0, 'U', {}), ""},
    };
    for (const Case& c : cases) {
        Reader r(c.header);
        ASSERT_TRUE(r.read()) << c.what;
        EXPECT_EQ(std::string(r.header.path), c.path) << c.what;
    }
}

TEST(ReadEntryHeader, AttributeHeaderCountsOnlyForDosLikeSystems)
{
    struct Case {
        char os;
        uint8_t attribute;
    } cases[] = {{'M', 0x01}, {'H', 0x01}, {'\0', 0x01}, {'U', 0x20}, {'\x55', 0x20}, {'m', 0x20}};
    for (const Case& c : cases) {
        Common common;
        common.attribute = 0x20;
        std::string header =
            lzh::level2(common, 0, c.os, {{0x40, std::string("\x01\x00", 2)}, {0x01, "after"}});
        Reader r(header);
        ASSERT_TRUE(r.read()) << c.os;
        EXPECT_EQ(r.header.attribute, c.attribute) << c.os;
        EXPECT_STREQ(r.header.path, "after") << c.os;  // the walk went on
    }
}

TEST(ReadEntryHeader, DirectoryAndNameThatDoNotFitLeaveThePathEmpty)
{
    // 200 + 59 bytes fit exactly; one more does not. The entry is still read
    // whole, so the walk can go on behind it.
    struct Case {
        size_t name_length;
        bool fits;
    } cases[] = {{59, true}, {60, false}, {3000, false}};
    for (const Case& c : cases) {
        Common common;
        common.packed = 2;
        std::string header =
            lzh::level2(common, 0, 'U', {{0x02, std::string(200, 'd')}, {0x01, std::string(c.name_length, 'n')}});
        Reader r(header + "zz");
        ASSERT_TRUE(r.read()) << c.name_length;
        // A directory and name that together exceed 259 bytes leave the path empty rather than cut
        // short. Either way the position still reaches the end of the header.
        EXPECT_EQ(strlen(r.header.path), c.fits ? 259u : 0u) << c.name_length;
        EXPECT_EQ(r.position(), static_cast<long>(header.size())) << c.name_length;
    }
}

TEST(ReadEntryHeader, TruncatedHeadersAreRefused)
{
    Common common;
    std::string headers[] = {
        lzh::level0(common, "name.txt", lzh::crc_tail(1)),
        lzh::level1(common, "name.txt", 1, 'M', {{0x01, "longer-name.txt"}, {0x40, std::string("\x20\x00", 2)}}),
        lzh::level2(common, 1, 'M', {{0x00, "ab"}, {0x01, "name.txt"}}),
    };
    for (const std::string& header : headers) {
        // Every cut from 1 byte up to one short of the whole header must be refused as damaged,
        // with the damaged box. A cut of 0 is an empty stream, which ends the archive instead.
        for (size_t cut = 1; cut < header.size(); ++cut) {
            Reader r(header.substr(0, cut));
            std::string boxes;
            EXPECT_EQ(r.read_traced(&boxes), HEADER_DAMAGED) << "level " << int(header[20]) << " cut at " << cut;
            EXPECT_EQ(boxes, ARCHIVE_DAMAGED) << "level " << int(header[20]) << " cut at " << cut;
        }
        Reader whole(header);
        EXPECT_TRUE(whole.read());
    }
}

TEST(ReadEntryHeader, HostileLengthsAreRefused)
{
    Common common;
    common.packed = 10;
    std::string level2_too_long = lzh::level2(common, 0, 'M', {{0x01, std::string(4100, 'x')}});
    std::string level2_ext_past_end = lzh::level2(common, 0, 'M', {{0x01, "abc"}});
    // Byte 24 is the low length byte of the first extended header. The "abc" name header really
    // takes 3 + 3 = 6 bytes.
    level2_ext_past_end[24] = 9;  // announces 9 bytes where 6 stand
    std::string level2_length_1 = lzh::level2(common, 0, 'M', {{0x01, "abc"}});
    // Lengths of 1 and 2 are below the 3 bytes an extended header needs for its length and type.
    level2_length_1[24] = 1;
    level2_length_1[25] = 0;
    std::string level2_length_2 = level2_length_1;
    level2_length_2[24] = 2;
    std::string level2_too_short = lzh::level2(common, 0, 'M', {});
    // Byte 0 holds the header's total size.
    level2_too_short[0] = 22;  // claims 22 bytes: no room for its CRC
    std::string level1_past_buffer = lzh::level1(common, "n", 0, 'M', {{0x01, "abc"}});
    // With a one-byte name, the base header's last two bytes are the first extended header's
    // length. Here that length is 0x0FA0, which is 4000.
    level1_past_buffer[27 + 1 - 2] = static_cast<char>(0xA0);  // first length 0x0FA0 = 4000 bytes
    level1_past_buffer[27 + 1 - 1] = 0x0F;
    level1_past_buffer += std::string(4000, 'x');
    std::string level1_chain;
    {
        // These come to 5000 bytes of extended headers. The packed size of 6000 covers them, so
        // only their running total past the buffer can refuse them.
        std::vector<lzh::Extended> chain(5, {0x7E, std::string(997, 'c')});  // 5 x 1000 bytes
        Common big = common;
        big.packed = 6000;
        level1_chain = lzh::level1(big, "n", 0, 'M', chain);
    }
    std::string level1_packed_short;
    {
        level1_packed_short = lzh::level1(common, "n", 0, 'M', {{0x01, std::string(40, 'x')}});
        // Stored packed size 20 cannot hold the 40 + 3 bytes of extended headers it must include
        // at level 1.
        level1_packed_short[7] = 20;  // packed size 20 < 43 bytes of extended headers
        level1_packed_short[8] = 0;
    }
    std::string level0_name_too_long = lzh::level0(common, "abc", lzh::crc_tail(0));
    // Byte 21 is the level 0 name length. 200 is more than the header's size byte allows.
    level0_name_too_long[21] = static_cast<char>(200);
    std::string level0_too_short = lzh::level0(common, "", "");
    level0_too_short[0] = 10;  // S below 20: no room even for its name length

    struct Case {
        const char* what;
        std::string bytes;
        // Every case expects the damaged box unless it names another. The two level 0 size cases
        // expect UNKNOWN_HEADER.
        std::string box = ARCHIVE_DAMAGED;
    } cases[] = {
        {"level 2 above 4096 bytes", level2_too_long},
        {"level 2 extended header past T", level2_ext_past_end + std::string(20, '\0')},
        {"level 2 extended length 1", level2_length_1},
        {"level 2 extended length 2", level2_length_2},
        {"level 2 too short for its CRC", level2_too_short},
        {"level 1 extended header past the buffer", level1_past_buffer},
        {"level 1 extended headers adding up past the buffer", level1_chain},
        {"level 1 packed size below its extended headers", level1_packed_short + std::string(20, 'p')},
        {"level 0 name longer than the header", level0_name_too_long + std::string(300, 'p'), UNKNOWN_HEADER},
        {"level 0 shorter than its fixed fields", level0_too_short + std::string(300, 'p'), UNKNOWN_HEADER},
    };
    for (const Case& c : cases) {
        Reader r(c.bytes);
        std::string boxes;
        EXPECT_EQ(r.read_traced(&boxes), HEADER_DAMAGED) << c.what;
        EXPECT_EQ(boxes, c.box) << c.what;
    }
}

TEST(ReadEntryHeader, GarbageNeverReadsOutsideTheHeader)
{
    // Run under the address sanitizer this shows every read stays inside
    // the buffer; everywhere it shows that no input hangs or crashes.
    std::mt19937 random(12345);
    // Uses a fixed seed, so any failure replays. Half the rounds put 0, 1 or 2 at byte 20 so the
    // level-specific parsing is reached instead of being refused at the level.
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(random() % 600, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        if (!bytes.empty() && random() % 2)
            bytes[20 % bytes.size()] = static_cast<char>(random() % 3);  // a known level
        Reader r(bytes);
        if (r.read()) {
            // Every path the reader accepts must end inside its buffer, whatever the bytes were.
            EXPECT_LT(strlen(r.header.path), static_cast<size_t>(PATH_BUFFER));
        }
    }
}

TEST(DosStampToTime, CountsDaysFrom1970)
{
    TimeZone utc("UTC");
    EXPECT_EQ(dos_stamp_to_time(0), 0);
    // 1970 to 1980 is 3652 days, counting leap days in 1972 and 1976. 3652 × 86400 is 315532800.
    EXPECT_EQ(dos_stamp_to_time(dos_stamp(1980, 1, 1)), 315532800);
    EXPECT_EQ(dos_stamp_to_time(dos_stamp(2000, 3, 1)) - dos_stamp_to_time(dos_stamp(2000, 2, 29)), 86400);
    // 2000 is a leap year and 2100 is not. In both cases the day before March 1 must be exactly
    // one day earlier.
    EXPECT_EQ(dos_stamp_to_time(dos_stamp(2100, 3, 1)) - dos_stamp_to_time(dos_stamp(2100, 2, 28)), 86400);

    // Against the C library for a spread of ordinary stamps.
    struct tm parts = {};
    for (int year : {1980, 1999, 2000, 2024, 2037})
        for (int month : {1, 2, 3, 7, 12}) {
            parts.tm_year = year - 1900;
            parts.tm_mon = month - 1;
            // Day 28 exists in every month, so each stamp is a real date for `timegm`.
            parts.tm_mday = 28;
            parts.tm_hour = 13;
            parts.tm_min = 59;
            parts.tm_sec = 58;
            EXPECT_EQ(dos_stamp_to_time(dos_stamp(year, month, 28, 13, 59, 58)),
                      static_cast<int32_t>(timegm(&parts)))
                << year << "-" << month;
        }
}

TEST(DosStampToTime, OutOfRangeFieldsCarry)
{
    TimeZone utc("UTC");
    int32_t jan1_2001 = dos_stamp_to_time(dos_stamp(2001, 1, 1));
    EXPECT_EQ(dos_stamp_to_time(dos_stamp(2000, 13, 1)), jan1_2001);  // month 13: next January
    // Month 14 of 2000 is February 2001, so it is Jan 1 plus January's 31 days.
    EXPECT_EQ(dos_stamp_to_time(dos_stamp(2000, 14, 1)), jan1_2001 + 31 * 86400);
    EXPECT_EQ(dos_stamp_to_time(dos_stamp(2000, 12, 31, 24)), jan1_2001);  // hour 24
    EXPECT_EQ(dos_stamp_to_time(dos_stamp(2001, 1, 0)), jan1_2001 - 86400);  // day 0
    EXPECT_EQ(dos_stamp_to_time(dos_stamp(2001, 0, 1)), jan1_2001);  // month 0 counts no days
    // This sets every field to its maximum, including year 2107. Only the absence of a trap is
    // checked.
    dos_stamp_to_time(0xFFFFFFFF);  // year 2107 does not fit; it must not trap
}

TEST(DosStampToTime, StandardTimeOffsetWithoutDaylightSaving)
{
    int32_t utc_july;
    {
        TimeZone utc("UTC");
        utc_july = dos_stamp_to_time(dos_stamp(2020, 7, 1));
    }
    {
        TimeZone japan("JST-9");
        // JST-9 is nine hours ahead of UTC. Local midnight therefore falls nine hours earlier in
        // UTC seconds.
        EXPECT_EQ(dos_stamp_to_time(dos_stamp(1980, 1, 1)), 315532800 - 9 * 3600);
    }
    {
        // July is summer time there, but only the standard offset applies.
        TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
        // Berlin in July observes summer time, two hours ahead. The result differs from UTC by
        // only the standard one hour.
        EXPECT_EQ(dos_stamp_to_time(dos_stamp(2020, 7, 1)), utc_july - 3600);
    }
}
