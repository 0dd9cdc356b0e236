// The decoder frame, driven by a method of the tests' own that plays back a
// script of symbols and distances (or reads bits and bytes as told), plugged
// into the routine table for the duration of a test.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/sfx_app.h"
#include "decode/frame.h"
#include "decode_support.h"
#include "lzh_builder.h"
#include "test_support.h"

namespace {

// ---- A scripted method -------------------------------------------------------

struct Script {
    std::vector<uint16_t> symbols;
    std::vector<uint16_t> distances;
    size_t next_symbol = 0;
    size_t next_distance = 0;
    int starts = 0;
    int abort_after = -1;  // clear `running` after this many symbols
    // When set, read_symbol calls it instead of playing back `symbols`.
    std::function<uint16_t()> symbol_source;
    std::function<void()> on_start;
};

Script* script;

uint16_t script_symbol()
{
    if (script->abort_after >= 0 && script->next_symbol == static_cast<size_t>(script->abort_after))
        running = 0;
    if (script->symbol_source) {
        ++script->next_symbol;
        return script->symbol_source();
    }
    EXPECT_LT(script->next_symbol, script->symbols.size()) << "read past the end of the entry";
    return script->next_symbol < script->symbols.size() ? script->symbols[script->next_symbol++] : 0;
}

uint16_t script_distance()
{
    EXPECT_LT(script->next_distance, script->distances.size());
    return script->next_distance < script->distances.size() ? script->distances[script->next_distance++] : 0;
}

void script_start()
{
    ++script->starts;
    if (script->on_start)
        script->on_start();
}

// Installs the scripted method at a method index and puts the old row back.
class Installed {
public:
    Installed(int index, Script* s) : index_(index), saved_(method_routine_table[index])
    {
        script = s;
        method_routine_table[index] = {script_symbol, script_distance, script_start};
    }
    ~Installed()
    {
        method_routine_table[index_] = saved_;
        script = nullptr;
        running = 1;
    }

private:
    int index_;
    MethodRoutines saved_;
};

using decode_support::decode;
using decode_support::Decoded;

Decoded decode_script(Script& s, int bits, uint32_t original_size, int method_index = 5)
{
    Installed installed(method_index, &s);
    return decode(method_index, bits, original_size, "", 0);
}

// What a script must produce: each match byte is the one distance + 1 back
// in the output, or a space before the output began.
std::string expected_output(const Script& s, unsigned bits, unsigned offset)
{
    std::string out;
    size_t d = 0;
    uint32_t size = 1u << bits;
    for (uint16_t symbol : s.symbols) {
        if (symbol <= 255) {
            out += static_cast<char>(symbol);
            continue;
        }
        size_t back = s.distances[d++] % size + 1;
        for (unsigned i = 0; i < symbol - offset; ++i)
            out += out.size() >= back ? out[out.size() - back] : ' ';
    }
    return out;
}

}  // namespace

TEST(Crc16, IsTheLzhCrc)
{
    build_crc16_lookup();
    const std::string check = "123456789";
    crc16 = 0;
    crc16_update(reinterpret_cast<const unsigned char*>(check.data()), 9);
    EXPECT_EQ(crc16, 0xBB3D);
    crc16_update(nullptr, 0);  // nothing changes
    EXPECT_EQ(crc16, 0xBB3D);
    crc16 = 0;
    crc16_update(reinterpret_cast<const unsigned char*>(check.data()), 4);
    crc16_update(reinterpret_cast<const unsigned char*>(check.data()) + 4, 5);  // never resets
    EXPECT_EQ(crc16, 0xBB3D);
    EXPECT_EQ(crc16, lzh::crc16_of(check));
}

TEST(Crc16, FoldingAndTablesAgree)
{
    build_crc16_lookup();
    const bool folds = crc16_folding;
    std::mt19937 random(14);
    std::vector<unsigned char> data(1000);
    for (unsigned char& b : data)
        b = static_cast<unsigned char>(random());
    // Lengths around the 16-byte steps and the 32-byte start of folding,
    // from every alignment, with any CRC carried in.
    for (uint32_t length : {0u, 1u, 15u, 16u, 31u, 32u, 33u, 47u, 48u, 63u, 64u, 65u, 255u, 256u, 977u}) {
        for (uint32_t offset = 0; offset < 16 && offset + length <= data.size(); offset += 5) {
            uint16_t start = static_cast<uint16_t>(random());
            uint16_t expected = start;
            for (uint32_t i = 0; i < length; ++i) {
                expected ^= data[offset + i];
                for (int k = 0; k < 8; ++k)
                    expected = static_cast<uint16_t>((expected & 1) ? (expected >> 1) ^ 0xA001 : expected >> 1);
            }
            for (bool fold : {false, true}) {
                crc16_folding = fold && folds;
                crc16 = start;
                crc16_update(data.data() + offset, length);
                EXPECT_EQ(crc16, expected) << "length " << length << " offset " << offset << " folding " << fold;
            }
        }
    }
    crc16_folding = folds;
}

TEST(DecodeEntry, MatchesCopyByteByByte)
{
    struct Case {
        const char* what;
        int method_index;
        std::vector<uint16_t> symbols, distances;
        std::string out;
    } cases[] = {
        {"overlapping match repeats the last byte", 5, {'a', 258}, {0}, "aaaaaa"},
        {"-lzs- lengths are one shorter", METHOD_LZS, {'a', 258}, {0}, "aaaaa"},
        {"overlap of two bytes", 5, {'a', 'b', 257}, {1}, "ababab"},
        {"before the first byte: the space fill", 5, {256}, {5}, "   "},
        {"part before, part after the start", 5, {'x', 257}, {1}, "x x x"},
        {"distances are taken modulo the dictionary", 5, {'q', 256}, {8192}, "qqqq"},
    };
    for (Case& c : cases) {
        Script s;
        s.symbols = c.symbols;
        s.distances = c.distances;
        Decoded d = decode_script(s, 13, static_cast<uint32_t>(c.out.size()), c.method_index);
        EXPECT_EQ(d.result, DECODE_DONE) << c.what;
        EXPECT_EQ(d.out, c.out) << c.what;
        EXPECT_EQ(d.crc, lzh::crc16_of(c.out)) << c.what;
        EXPECT_EQ(s.starts, 1) << c.what;
    }
}

TEST(DecodeEntry, MatchPastTheOriginalSizeIsCutAtIt)
{
    // The last match may run past the size in the header; the file ends at
    // that size, also when the ring was written out inside the match.
    for (uint32_t lead : {1u, 2040u}) {
        Script s;
        s.symbols.assign(lead, 'a');
        s.symbols.push_back(300);  // 47 bytes where only 5 are wanted
        s.distances = {0};
        Decoded d = decode_script(s, 11, lead + 5);
        EXPECT_EQ(d.result, DECODE_DONE);
        EXPECT_EQ(d.out, std::string(lead + 5, 'a')) << lead;
        EXPECT_EQ(d.crc, lzh::crc16_of(d.out)) << lead;
        EXPECT_EQ(s.next_symbol, s.symbols.size());
    }
}

TEST(DecodeEntry, RingIsWrittenWhenFullAndWraps)
{
    struct Case {
        uint32_t literals;
        std::vector<size_t> writes;
    } cases[] = {{2048, {2048}}, {2049, {2048, 1}}, {4096, {2048, 2048}}, {1, {1}}};
    for (const Case& c : cases) {
        Script s;
        for (uint32_t i = 0; i < c.literals; ++i)
            s.symbols.push_back(static_cast<uint16_t>('a' + i % 26));
        Decoded d = decode_script(s, 11, c.literals);
        EXPECT_EQ(d.writes, c.writes) << c.literals;
        EXPECT_EQ(d.out, expected_output(s, 11, 253)) << c.literals;
        EXPECT_EQ(d.job.dictionary_size, 2048u);
    }

    // A match that runs across the end of the ring, and one whose source
    // lies across it.
    Script s;
    for (int i = 0; i < 2046; ++i)
        s.symbols.push_back(static_cast<uint16_t>('a' + i % 26));
    s.symbols.push_back(258);  // 5 bytes: 2 before the end, 3 after
    s.distances.push_back(0);
    s.symbols.push_back(257);  // at position 3, source from 2045 over 0
    s.distances.push_back(5);
    std::string expected = expected_output(s, 11, 253);
    Decoded d = decode_script(s, 11, static_cast<uint32_t>(expected.size()));
    EXPECT_EQ(d.out, expected);
    EXPECT_EQ(d.writes, (std::vector<size_t>{2048, 7}));
}

TEST(DecodeEntry, RandomScriptsAgreeWithAPlainModel)
{
    std::mt19937 random(7);
    for (int method_index : {5, int(METHOD_LZS)}) {
        for (int round = 0; round < 20; ++round) {
            Script s;
            for (int i = 0; i < 400; ++i) {
                if (random() % 3) {
                    s.symbols.push_back(static_cast<uint16_t>(random() % 256));
                } else {
                    // Now and then longer than any real method sends, and
                    // often near: overlapping copies of every short period.
                    s.symbols.push_back(static_cast<uint16_t>(256 + random() % (random() % 8 ? 200 : 900)));
                    s.distances.push_back(static_cast<uint16_t>(random() % 2 ? random() % 20 : random()));
                }
            }
            unsigned offset = method_index == METHOD_LZS ? 254 : 253;
            std::string expected = expected_output(s, 11, offset);
            Decoded d = decode_script(s, 11, static_cast<uint32_t>(expected.size()), method_index);
            ASSERT_EQ(d.out, expected) << "method " << method_index << " round " << round;
            EXPECT_EQ(d.crc, lzh::crc16_of(expected));
        }
    }
}

TEST(DecodeEntry, EmptyEntryStartsTheMethodAndWritesNothing)
{
    Script s;
    uint16_t primed = 0;
    s.on_start = [&] {
        init_bit_reader();
        primed = bit_window();
    };
    Installed installed(5, &s);
    Decoded d = decode(5, 13, 0, "\xAB\xCD", 2);
    EXPECT_EQ(d.result, DECODE_DONE);
    EXPECT_EQ(s.starts, 1);
    EXPECT_EQ(s.next_symbol, 0u);
    EXPECT_EQ(primed, 0xABCD);
    EXPECT_TRUE(d.out.empty());
    EXPECT_TRUE(d.writes.empty());
    EXPECT_EQ(d.crc, 0);
}

TEST(DecodeEntry, AbortStopsAfterTheCurrentSymbol)
{
    Script s;
    for (int i = 0; i < 100; ++i)
        s.symbols.push_back('z');
    s.abort_after = 3;  // cleared while the fourth symbol is read
    Decoded d = decode_script(s, 11, 100);
    EXPECT_EQ(d.result, DECODE_ABORTED);
    EXPECT_EQ(s.next_symbol, 4u);
    EXPECT_TRUE(d.out.empty());  // the bytes in the ring are not written
}

TEST(DecodeEntry, MissingMethodFailsWithoutOutput)
{
    // -lh3- with its row of the routine table emptied for the test.
    MethodRoutines saved = method_routine_table[3];
    method_routine_table[3] = {};
    Decoded d = decode(3, 13, 10, "abc", 3);
    EXPECT_FALSE(method_available(3));
    method_routine_table[3] = saved;
    EXPECT_EQ(d.result, DECODE_FAILED);
    EXPECT_TRUE(d.error);
    EXPECT_TRUE(d.out.empty());
    EXPECT_FALSE(method_available(0));
    EXPECT_FALSE(method_available(10));
}

TEST(DecodeEntry, FailedWriteEndsTheEntry)
{
    Script s;
    for (int i = 0; i < 5000; ++i)
        s.symbols.push_back('w');
    Installed installed(5, &s);
    Decoded d = decode(5, 11, 5000, "", 0, true);
    EXPECT_EQ(d.result, DECODE_FAILED);
    EXPECT_TRUE(d.error);
    EXPECT_EQ(s.next_symbol, 2048u);  // stopped at the first failed write
}

TEST(BitReader, TakesBitsMostSignificantFirst)
{
    const std::string packed = "\x9C\x35\xF0\x0F\xA5\x5A\xC3\x3C\x81\x7E\x01\x80";
    auto bit = [&](size_t i) -> unsigned {
        return i / 8 < packed.size() ? (static_cast<unsigned char>(packed[i / 8]) >> (7 - i % 8)) & 1 : 0;
    };
    // Widths to take in turn; 17 means drop_bits(17) with nothing returned.
    const unsigned widths[] = {1, 3, 16, 0, 5, 8, 17, 2, 13, 16, 7, 16, 16};
    std::vector<unsigned> got, expected;
    std::vector<uint16_t> windows, expected_windows;
    size_t at = 0;
    for (unsigned w : widths) {
        uint16_t window = 0;
        for (size_t i = 0; i < 16; ++i)
            window = static_cast<uint16_t>(window << 1 | bit(at + i));
        expected_windows.push_back(window);
        unsigned value = 0;
        for (unsigned i = 0; i < w && w <= 16; ++i)
            value = value << 1 | bit(at + i);
        if (w <= 16)
            expected.push_back(value);
        at += w;
    }

    Script s;
    s.on_start = [&] {
        init_bit_reader();
        for (unsigned w : widths) {
            windows.push_back(bit_window());
            if (w <= 16)
                got.push_back(take_bits(w));
            else
                drop_bits(w);
        }
    };
    Installed installed(5, &s);
    // The stream holds more than the packed size: the rest must read as zeros.
    decode(5, 11, 0, packed + "\xFF\xFF\xFF\xFF", static_cast<uint32_t>(packed.size()));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(windows, expected_windows);
}

TEST(BitReader, BitsBeyondThePackedDataFailTheEntry)
{
    // The method takes 8 bits a symbol. Whatever it decodes once the
    // packed data is used up is never written; what went out before stays.
    std::string long_data;
    for (int i = 0; i < 2100; ++i)
        long_data += static_cast<char>('a' + i % 26);
    struct Case {
        const char* what;
        std::string stream;
        uint32_t packed_size;
        uint32_t original;
        int result;
        std::string out;
    } cases[] = {
        {"the last symbol ends with the packed data", "ABC", 3, 3, DECODE_DONE, "ABC"},
        {"one symbol more than the packed data holds", "ABC", 3, 4, DECODE_FAILED, ""},
        {"bytes behind the packed size are not the entry's", "ABCDEF", 3, 4, DECODE_FAILED, ""},
        {"packed size 0", "ABC", 0, 5, DECODE_FAILED, ""},
        {"packed size beyond the end of the archive", "ABC", 100, 4, DECODE_FAILED, ""},
        {"a full ring went out before", long_data, 2100, 3000, DECODE_FAILED, long_data.substr(0, 2048)},
    };
    for (const Case& c : cases) {
        Script s;
        s.on_start = [] { init_bit_reader(); };
        s.symbol_source = [] { return take_bits(8); };
        Installed installed(5, &s);
        Decoded d = decode(5, 11, c.original, c.stream, c.packed_size);
        EXPECT_EQ(d.result, c.result) << c.what;
        EXPECT_EQ(d.error, c.result == DECODE_FAILED) << c.what;
        EXPECT_EQ(d.out, c.out) << c.what;
    }
}

TEST(DecodeEntry, TinyArchiveClaimingFourGibibytesFailsAtOnce)
{
    // 43 bytes: a -lh5- entry of 4 GiB - 1 bytes whose 3 packed bytes (zero
    // bits) end inside the first block header, and the end mark. Read as
    // zero bits without end, they would decode as blocks of 65536 zeros.
    test_support::TempFolder folder;
    lzh::Common c;
    c.method = "-lh5-";
    c.packed = 3;
    c.original = 0xFFFFFFFFu;
    std::string archive = lzh::level0(c, "claims-4gib.bin", lzh::crc_tail(0)) + std::string(3, '\0') + '\0';
    ASSERT_EQ(archive.size(), 43u);
    test_support::Extraction e(archive);
    e.run();
    EXPECT_TRUE(e.app.failed);
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size("claims-4gib.bin", error), 0u);
}

TEST(InputBuffer, NeverReadsOutsideItselfAndZeroFillsShortReads)
{
    std::string large(3 * INPUT_BUFFER_LIMIT + 5, '\0');
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 + i / 251);
    struct Case {
        const char* what;
        uint32_t packed_size;
        std::string stream;
        uint32_t original;
        std::string out;
    } cases[] = {
        // The buffer holds the 4 packed bytes; refills take the next 4.
        {"refills of the packed size", 4, "0123456789", 12, std::string("0123456789\0\0", 12)},
        {"damaged packed size", 0xFFFFFFF0u, "abcdef", 9, std::string("abcdef\0\0\0", 9)},
        {"packed size beyond the stream", 100, "xyz", 5, std::string("xyz\0\0", 5)},
        {"packed size 0", 0, "", 3, std::string(3, '\0')},
        {"empty stream", 50, "", 2, std::string(2, '\0')},
        // A bounded buffer, refilled three times over.
        {"more than the buffer holds", static_cast<uint32_t>(large.size()), large,
         static_cast<uint32_t>(large.size()), large},
    };
    for (const Case& c : cases) {
        uint32_t buffer_size = 0;
        Script s;
        s.on_start = [&] { buffer_size = input_buffer_size; };
        s.symbol_source = [] { return next_packed_byte(); };
        Installed installed(5, &s);
        Decoded d = decode(5, 11, c.original, c.stream, c.packed_size);
        EXPECT_EQ(d.out, c.out) << c.what;
        // Never larger than what the stream can deliver (at least one byte).
        EXPECT_LE(buffer_size, std::max<size_t>(c.stream.size(), 1)) << c.what;
        EXPECT_GE(buffer_size, 1u) << c.what;
        EXPECT_LE(buffer_size, uint32_t{INPUT_BUFFER_LIMIT}) << c.what;
    }
    EXPECT_EQ(next_packed_byte(), 0);  // outside an entry there is nothing
}
