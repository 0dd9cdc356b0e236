// Methods -lh3-, -lzs- and -lz5-: streams built bit by bit in the test for
// the forms that are easy to get wrong, archives written by the Java
// library at every header level, and hostile bytes for every method.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/sfx_app.h"
#include "decode/frame.h"
#include "decode/lh3_lz.h"
#include "extract/worker.h"
#include "decode_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

enum { LH3 = 3, LZS = METHOD_LZS, LZ5 = 9 };

using decode_support::BitWriter;

struct Decoded {
    std::string out;
    bool error;
};

// Decodes packed data of a method through the frame, with the method's
// dictionary size.
Decoded decode(int method, const std::string& packed, uint32_t original_size)
{
    decode_support::Decoded d = decode_support::decode(method, method_dictionary_bits[method], original_size, packed,
                                                       static_cast<uint32_t>(packed.size()));
    return {d.out, d.error};
}

// ---- -lh3- block headers --------------------------------------------------------

// The start of a block header: the symbol count and three symbol lengths
// of 1 (the single-symbol form) followed by the symbol.
BitWriter& single_symbol_block(BitWriter& w, uint16_t count, unsigned symbol)
{
    w.put(count, 16);
    for (int i = 0; i < 3; ++i)
        w.put(1, 1).put(0, 4);
    return w.put(symbol, 9);
}

// A single-distance-code part: kind 1, three lengths of 1, the code in 7
// bits.
BitWriter& single_distance(BitWriter& w, unsigned code)
{
    w.put(1, 1);
    for (int i = 0; i < 3; ++i)
        w.put(1, 4);
    return w.put(code, 7);
}

}  // namespace

TEST(Lh3, BlockHeaderForms)
{
    struct Case {
        const char* what;
        std::string packed;
        std::string out;
        bool damaged;
    };
    std::vector<Case> cases;
    {
        BitWriter w;
        single_symbol_block(w, 3, 'A').put(0, 1);
        cases.push_back({"single literal: every symbol, no bits", w.bytes(), "AAA", false});
    }
    {
        // 285 takes its 8 bits (2: length 34); fixed distance code 0 is 00.
        BitWriter w;
        single_symbol_block(w, 1, 'x').put(0, 1);
        single_symbol_block(w, 1, 285).put(0, 1).put(2, 8).put(0, 2).put(0, 6);
        cases.push_back({"single escape symbol", w.bytes(), std::string(35, 'x'), false});
    }
    {
        // The single distance code 0 costs no bits; its 6 plain bits say 1.
        BitWriter w;
        single_symbol_block(w, 1, 'a').put(0, 1);
        single_symbol_block(w, 1, 'b').put(0, 1);
        single_distance(single_symbol_block(w, 1, 256), 0).put(1, 6);
        cases.push_back({"single match symbol and distance code", w.bytes(), "ababa", false});
    }
    {
        BitWriter w;
        single_symbol_block(w, 0, 'a').put(0, 1);
        single_symbol_block(w, 1, 'b').put(0, 1);
        cases.push_back({"a count of 0 is 65536 symbols", w.bytes(), std::string(65536, 'a') + "b", false});
    }
    {
        // Lengths 1, 1, 0 are a code of symbols 0 and 1: all 286 fields come.
        BitWriter w;
        w.put(4, 16).put(1, 1).put(0, 4).put(1, 1).put(0, 4);
        for (int i = 2; i < 286; ++i)
            w.put(0, 1);
        w.put(0, 1).put(0b0110, 4);
        cases.push_back({"1, 1, 0 is a code, not the short form", w.bytes(), std::string("\0\1\1\0", 4), false});
    }
    {
        // Distance lengths 1, 1, 0, ...: all 128 fields come; code 0 is 0.
        BitWriter w;
        single_symbol_block(w, 1, 'a').put(0, 1);
        single_symbol_block(w, 1, 'b').put(0, 1);
        single_symbol_block(w, 1, 256).put(1, 1).put(1, 4).put(1, 4);
        for (int i = 2; i < 128; ++i)
            w.put(0, 4);
        w.put(0, 1).put(1, 6);
        cases.push_back({"sent distance lengths", w.bytes(), "ababa", false});
    }
    // Fixed distance codes of 9 bits go through the tree: 78 is 111001110,
    // 127 is nine 1 bits.
    for (auto [code, bits, tail] : {std::tuple<unsigned, unsigned, const char*>{78, 0x1CE, "baa"}, {127, 0x1FF, "   "}}) {
        BitWriter w;
        single_symbol_block(w, 1, 'b').put(0, 1);
        single_symbol_block(w, 4992, 'a').put(0, 1);
        single_symbol_block(w, 1, 256).put(0, 1).put(bits, 9).put(code == 127 ? 63 : 0, 6);
        cases.push_back({code == 78 ? "fixed distance code 78" : "fixed distance code 127", w.bytes(),
                         "b" + std::string(4992, 'a') + tail, false});
    }
    {
        BitWriter w;
        single_symbol_block(w, 2, 286).put(0, 1);
        cases.push_back({"single symbol outside the alphabet", w.bytes(), "", true});
    }
    {
        // The last code, 127, in its 7 bits: 127 * 64 + 63 reaches back the
        // whole dictionary, to the spaces before the first byte.
        BitWriter w;
        single_symbol_block(w, 1, 'a').put(0, 1);
        single_symbol_block(w, 1, 'b').put(0, 1);
        single_distance(single_symbol_block(w, 1, 256), 127).put(63, 6);
        single_symbol_block(w, 1, 'c').put(0, 1);
        cases.push_back({"single distance code 127", w.bytes(), "ab   c", false});
    }
    {
        BitWriter w;
        w.put(2, 16).put(1, 1).put(0, 4).put(1, 1).put(0, 4).put(1, 1).put(1, 4);  // 1, 1, 2
        cases.push_back({"1, 1, 2: no prefix code", w.bytes(), "", true});
    }
    for (const Case& c : cases) {
        Decoded d = decode(LH3, c.packed, c.damaged ? 2 : static_cast<uint32_t>(c.out.size()));
        EXPECT_EQ(d.error, c.damaged) << c.what;
        if (!c.damaged) {
            EXPECT_EQ(d.out, c.out) << c.what;
        }
    }
}

TEST(Lh3LzsLz5, PackedDataEndingTooSoonFailsTheEntry)
{
    // Each stream holds exactly the items of `out`. An entry one byte
    // larger needs bits (or a byte) that are not there, and a packed size
    // one byte short cuts the last item: both fail as damaged, and nothing
    // is written, as no ring has filled.
    struct Case {
        const char* what;
        int method;
        std::string packed;
        std::string out;
    };
    std::vector<Case> cases;
    {
        // Two single-literal blocks; the second block's header is the last
        // thing in the stream, followed by unused bits.
        BitWriter w;
        single_symbol_block(w, 1, 'a').put(0, 1);
        single_symbol_block(w, 8, 'b').put(0, 1);
        cases.push_back({"-lh3-", LH3, w.bytes(), "abbbbbbbb"});
    }
    {
        // x, a match of 3 at window index 2031 (dictionary position 0,
        // where the x is), then 7 literals: 9 + 16 + 63 bits, 11 bytes.
        BitWriter w;
        w.put(1, 1).put('x', 8).put(0, 1).put(2031, 11).put(1, 4);
        for (char c : std::string("abcdefg"))
            w.put(1, 1).put(static_cast<unsigned char>(c), 8);
        ASSERT_EQ(w.bit_count(), 88u);
        cases.push_back({"-lzs-", LZS, w.bytes(), "xxxxabcdefg"});
    }
    cases.push_back({"-lz5-", LZ5, "\xFF" "abcdefgh", "abcdefgh"});

    for (const Case& c : cases) {
        const uint32_t size = static_cast<uint32_t>(c.out.size());
        const uint32_t packed_size = static_cast<uint32_t>(c.packed.size());
        // The archive goes on behind the entry: those bytes are not its.
        const std::string stream = c.packed + std::string(16, '\xFF');
        decode_support::Decoded whole = decode_support::decode(c.method, method_dictionary_bits[c.method], size, stream,
                                                               packed_size);
        EXPECT_EQ(whole.result, DECODE_DONE) << c.what;
        EXPECT_EQ(whole.out, c.out) << c.what;
        decode_support::Decoded larger = decode_support::decode(c.method, method_dictionary_bits[c.method], size + 1,
                                                                stream, packed_size);
        EXPECT_EQ(larger.result, DECODE_FAILED) << c.what << ", one byte larger";
        EXPECT_TRUE(larger.error) << c.what;
        EXPECT_EQ(larger.out, "") << c.what << ", one byte larger";
        decode_support::Decoded cut = decode_support::decode(c.method, method_dictionary_bits[c.method], size, stream,
                                                             packed_size - 1);
        EXPECT_EQ(cut.result, DECODE_FAILED) << c.what << ", cut";
        EXPECT_EQ(cut.out, "") << c.what << ", cut";
    }
}

// ---- -lzs- and -lz5- window indexes ------------------------------------------------

TEST(SlidingWindow, WindowIndexesAtTheStart)
{
    auto lzs = [](std::initializer_list<std::pair<unsigned, unsigned>> items) {
        BitWriter w;
        for (auto [flag_and_value, width] : items)
            w.put(flag_and_value, width);
        return w.bytes();
    };
    std::string zero3(3, '\0');
    struct Case {
        const char* what;
        int method;
        std::string packed;
        std::string out;
    } cases[] = {
        {"-lzs-: index 2031 is position 0, spaces at first", LZS, lzs({{0, 1}, {2031, 11}, {0, 4}}), "  "},
        {"-lzs-: index 2031 after a literal, length 17", LZS, lzs({{1, 1}, {'x', 8}, {0, 1}, {2031, 11}, {15, 4}}),
         std::string(18, 'x')},
        {"-lzs-: index 2032 is position 1", LZS,
         lzs({{1, 1}, {'x', 8}, {1, 1}, {'y', 8}, {0, 1}, {2032, 11}, {0, 4}}), "xyyy"},
        {"-lz5-: index 0 is the run of zeros at 18", LZ5, std::string("\0\0\0", 3), zero3},
        {"-lz5-: index 3328 is the rising bytes", LZ5, std::string("\0\0\xD0", 3), std::string("\0\1\2", 3)},
        {"-lz5-: index 3584 is the falling bytes", LZ5, std::string("\0\0\xE0", 3), "\xFF\xFE\xFD"},
        {"-lz5-: index 845 is the run of A", LZ5, std::string("\0\x4D\x30", 3), "AAA"},
        {"-lz5-: index 4078 is position 0, zeros", LZ5, std::string("\0\xEE\xF0", 3), zero3},
        {"-lz5-: index 3968 is the spaces at the end", LZ5, std::string("\0\x80\xF2", 3), "     "},
        {"-lz5-: 0xFF is eight literals, 0x00 eight matches", LZ5,
         "\xFF" "abcdefgh" + std::string(1, '\0') + std::string(16, '\0'), "abcdefgh" + std::string(24, '\0')},
    };
    for (const Case& c : cases) {
        Decoded d = decode(c.method, c.packed, static_cast<uint32_t>(c.out.size()));
        EXPECT_FALSE(d.error) << c.what;
        EXPECT_EQ(d.out, c.out) << c.what;
    }
}

TEST(SlidingWindow, Lz5StartWindow)
{
    std::string expected(18, '\0');
    for (int v = 0; v < 256; ++v)
        expected += std::string(13, static_cast<char>(v));
    for (int v = 0; v < 256; ++v)
        expected += static_cast<char>(v);
    for (int v = 255; v >= 0; --v)
        expected += static_cast<char>(v);
    expected += std::string(128, '\0') + std::string(110, ' ');
    ASSERT_EQ(expected.size(), 4096u);

    std::vector<unsigned char> ring(4096, ' ');
    dictionary = ring.data();
    dictionary_size = 4096;
    entry_error = false;
    lz5_start();
    dictionary = nullptr;
    EXPECT_EQ(std::string(ring.begin(), ring.end()), expected);
    EXPECT_FALSE(entry_error);
}

// ---- Hostile bytes -------------------------------------------------------------------

TEST(Lh3LzsLz5, RandomBytesStayInsideTheTables)
{
    // Whatever the bytes, decoding ends with the entry's size or as
    // damaged; the sanitizer build watches every access.
    std::mt19937 random(7);
    for (int method : {LH3, LZS, LZ5}) {
        for (int round = 0; round < 60; ++round) {
            // -lh3- rounds begin with a good header for the random rest: a
            // single symbol with a single distance code (now and then
            // outside their alphabets), or codes longer than the tables.
            BitWriter w;
            if (method == LH3 && round % 3 == 0) {
                single_distance(single_symbol_block(w, static_cast<uint16_t>(random()), random() % 300),
                                random() % 140);
            } else if (method == LH3 && round % 3 == 1) {
                w.put(random(), 16);
                for (int i = 0; i < 286; ++i)
                    w.put(1, 1).put(i < 256 ? 8 : 13, 4);  // 9 and 14 bits
                w.put(1, 1);
                for (int i = 0; i < 128; ++i)
                    w.put(9, 4);
            }
            std::string packed = w.bytes() + std::string(random() % 3000, '\0');
            for (size_t i = w.bytes().size(); i < packed.size(); ++i)
                packed[i] = static_cast<char>(random());
            Decoded d = decode(method, packed, 20000 + random() % 50000);
            EXPECT_LE(d.out.size(), 70000u) << method << " " << round;
        }
    }
}

// ---- Archives written by the Java library ---------------------------------------------

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Text of repeated words, random bytes and long runs: larger than every
// dictionary, with matches near and far.
std::string mixed_data(unsigned seed)
{
    std::mt19937 random(seed);
    const char* words[] = {"window ", "index ", "match ", "literal ", "block ", "\r\n", "tree ", "code "};
    std::string s;
    while (s.size() < 30000)
        s += words[random() % 8];
    for (int i = 0; i < 12000; ++i)
        s += static_cast<char>(random());
    s += std::string(3000, 'z') + s.substr(1000, 9000);
    for (int i = 0; i < 256; ++i)
        s += static_cast<char>(i);
    return s;
}

}  // namespace

TEST(Lh3LzsLz5, ArchivesOfTheJavaLibrary)
{
    const std::string classpath = std::string(VORNSFX_JLHA_JAR) + ":" + VORNSFX_JLHA_CLASSES;
    if (system("java -version >/dev/null 2>&1") != 0 || !fs::exists(VORNSFX_JLHA_JAR) ||
        !fs::exists(std::string(VORNSFX_JLHA_CLASSES) + "/WriteArchive.class"))
        GTEST_SKIP() << "java or the Java library is missing";

    test_support::TempFolder folder;
    fs::create_directories("in");
    // Runs of one byte and of a short pattern make -lh3- blocks with a
    // single distance code.
    std::string pattern;
    while (pattern.size() < 50000)
        pattern += "0123456789abcdef";
    const std::string files[][2] = {{"mixed.bin", mixed_data(1)},
                                    {"short.txt", "a short file, a short file"},
                                    {"empty.txt", ""},
                                    {"run.bin", std::string(40000, 'z')},
                                    {"pattern.txt", pattern}};
    for (const auto& f : files)
        test_support::write_bytes("in/" + f[0], f[1]);

    for (const char* method : {"-lh3-", "-lzs-", "-lz5-"}) {
        for (int level = 0; level <= 2; ++level) {
            const std::string what = std::string(method) + " level " + std::to_string(level);
            const std::string command = "java -cp '" + classpath + "' WriteArchive archive.lzh " + method + " " +
                                        std::to_string(level) + " in/mixed.bin in/short.txt in/empty.txt in/run.bin in/pattern.txt";
            ASSERT_EQ(system(command.c_str()), 0) << what;
            std::string archive = read_file("archive.lzh");
            EXPECT_NE(archive.find(method), std::string::npos) << what;

            fs::create_directories("out");
            fs::current_path("out");
            SfxApp app;
            clear_app(&app);
            app.archive = test_support::stream_of(archive);
            app.destination = copy_string("C:\\dest");
            total_size = done_before = last_percent = 0;
            running = 1;
            extraction_worker(&app);
            EXPECT_FALSE(app.failed) << what;
            release_app(&app);
            for (const auto& f : files)
                EXPECT_TRUE(read_file(f[0]) == f[1]) << what << " " << f[0];
            fs::current_path("..");
            fs::remove_all("out");
        }
    }
}
