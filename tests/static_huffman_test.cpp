// Methods -lh4- to -lh7- and the table builder, on blocks written here bit
// by bit: valid blocks must decode exactly, damaged ones must stay inside
// the tables and end.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "decode/frame.h"
#include "decode/huffman_table.h"
#include "decode_support.h"
#include "lzh_builder.h"

namespace {

using decode_support::BitWriter;
using decode_support::decode;
using decode_support::Decoded;

// ---- Writing blocks --------------------------------------------------------------

struct Code {
    uint32_t bits;
    unsigned length;
};

// The canonical codes of a set of lengths: shorter codes first, equal
// lengths in increasing symbol order.
std::vector<Code> canonical(const std::vector<int>& lengths)
{
    std::vector<Code> codes(lengths.size());
    uint32_t next = 0;
    for (int length = 1; length <= 16; ++length) {
        for (size_t s = 0; s < lengths.size(); ++s)
            if (lengths[s] == length)
                codes[s] = {next++, static_cast<unsigned>(length)};
        next <<= 1;
    }
    return codes;
}

// A code sent either as lengths or as the single value that every look-up
// yields at no cost.
struct SentCode {
    std::vector<int> lengths;  // trailing zeros are not sent
    int single = -1;           // >= 0: the single form with this value
};

SentCode lengths_of(std::map<int, int> lengths, size_t n)
{
    SentCode sent;
    sent.lengths.assign(n, 0);
    for (auto [symbol, length] : lengths)
        sent.lengths[static_cast<size_t>(symbol)] = length;
    return sent;
}

SentCode single(int value)
{
    SentCode sent;
    sent.single = value;
    return sent;
}

size_t sent_count(const std::vector<int>& lengths)
{
    size_t k = lengths.size();
    while (k > 0 && lengths[k - 1] == 0)
        --k;
    return k;
}

// A length of a small code: 0 to 6 in three bits, 7 and up as 111, one 1
// per further step and a closing 0.
void put_small_length(BitWriter& w, int length)
{
    if (length < 7) {
        w.put(static_cast<uint32_t>(length), 3);
        return;
    }
    w.put(7, 3);
    for (int i = 7; i < length; ++i)
        w.put(1, 1);
    w.put(0, 1);
}

void put_small_code(BitWriter& w, const SentCode& sent, unsigned count_bits, bool zero_run)
{
    if (sent.single >= 0) {
        w.put(0, count_bits);
        w.put(static_cast<uint32_t>(sent.single), count_bits);
        return;
    }
    size_t k = sent_count(sent.lengths);
    w.put(static_cast<uint32_t>(k), count_bits);
    for (size_t i = 0; i < k; ++i) {
        put_small_length(w, sent.lengths[i]);
        if (zero_run && i == 2) {
            unsigned z = 0;
            while (z < 3 && i + 1 + z < k && sent.lengths[i + 1 + z] == 0)
                ++z;
            w.put(z, 2);
            i += z;
        }
    }
}

// The literal/length lengths, sent through the code-length code.
void put_symbol_lengths(BitWriter& w, const SentCode& sent, const SentCode& cl_sent)
{
    std::vector<Code> cl = canonical(cl_sent.lengths);
    if (sent.single >= 0) {
        w.put(0, 9);
        w.put(static_cast<uint32_t>(sent.single), 9);
        return;
    }
    size_t k = sent_count(sent.lengths);
    w.put(static_cast<uint32_t>(k), 9);
    auto put_c = [&](int c) {
        if (cl_sent.single < 0)  // a single code-length value costs no bits
            w.put(cl[static_cast<size_t>(c)].bits, cl[static_cast<size_t>(c)].length);
    };
    for (size_t i = 0; i < k;) {
        if (sent.lengths[i] != 0) {
            put_c(sent.lengths[i] + 2);
            ++i;
            continue;
        }
        size_t run = 0;
        while (i + run < k && sent.lengths[i + run] == 0)
            ++run;
        run = std::min<size_t>(run, 531);
        if (run >= 20) {
            put_c(2);
            w.put(static_cast<uint32_t>(run - 20), 9);
        } else if (run >= 3) {
            run = std::min<size_t>(run, 18);
            put_c(1);
            w.put(static_cast<uint32_t>(run - 3), 4);
        } else {
            run = 1;
            put_c(0);
        }
        i += run;
    }
}

struct Item {
    int symbol;        // 0-255 literal, 256-509 match of symbol - 253 bytes
    int distance = 0;  // for a match: the match starts distance + 1 bytes back
};

struct Block {
    uint32_t count;  // symbols in the block; 0 means 65536
    SentCode code_lengths, symbols, distances;
    std::vector<Item> items;
};

unsigned distance_count_bits(int method) { return method <= 5 ? 4 : 5; }

std::string write_blocks(int method, const std::vector<Block>& blocks, std::vector<int>* bit_marks = nullptr)
{
    BitWriter w;
    for (const Block& b : blocks) {
        w.put(b.count, 16);
        put_small_code(w, b.code_lengths, 5, true);
        put_symbol_lengths(w, b.symbols, b.code_lengths);
        put_small_code(w, b.distances, distance_count_bits(method), false);
        std::vector<Code> sc = canonical(b.symbols.lengths);
        std::vector<Code> dc = canonical(b.distances.lengths);
        for (const Item& item : b.items) {
            if (bit_marks)
                bit_marks->push_back(static_cast<int>(w.bit_count()));
            if (b.symbols.single < 0)
                w.put(sc[static_cast<size_t>(item.symbol)].bits, sc[static_cast<size_t>(item.symbol)].length);
            if (item.symbol < 256)
                continue;
            int c = 0;
            for (int d = item.distance; d > 0; d >>= 1)
                ++c;
            if (b.distances.single < 0)
                w.put(dc[static_cast<size_t>(c)].bits, dc[static_cast<size_t>(c)].length);
            else
                c = b.distances.single;
            if (c > 1)
                w.put(static_cast<uint32_t>(item.distance - (1 << (c - 1))), static_cast<unsigned>(c - 1));
        }
    }
    return w.bytes();
}

// What the items produce, byte by byte, over a ring that starts as spaces.
std::string expected_output(const std::vector<Block>& blocks, int dictionary_bits)
{
    std::string out;
    size_t size = size_t{1} << dictionary_bits;
    auto at = [&](long i) { return i < 0 ? ' ' : out[static_cast<size_t>(i)]; };
    for (const Block& b : blocks)
        for (const Item& item : b.items) {
            if (item.symbol < 256) {
                out += static_cast<char>(item.symbol);
                continue;
            }
            long back = static_cast<long>((static_cast<size_t>(item.distance) + 1) % size);
            if (back == 0)
                back = static_cast<long>(size);
            long from = static_cast<long>(out.size()) - back;
            for (int i = 0; i < item.symbol - 253; ++i)
                out += at(from + i);
        }
    return out;
}

const int DICTIONARY_BITS[] = {0, 0, 0, 0, 12, 13, 15, 16};

Decoded decode_blocks(int method, const std::string& packed, uint32_t original_size)
{
    return decode(method, DICTIONARY_BITS[method], original_size, packed, static_cast<uint32_t>(packed.size()));
}

// While it lives, and when `called`, the method's routines are called from
// the frame's own loop instead of the loop with them inlined.
struct LoopChoice {
    int method;
    MethodRoutines saved;
    LoopChoice(int m, bool called) : method(m), saved(method_routine_table[m])
    {
        if (called)
            method_routine_table[m].run_loop = nullptr;
    }
    ~LoopChoice() { method_routine_table[method] = saved; }
};

// Lengths first_length, first_length + 1, ... with the last two equal: they
// fill 2^(1 - first_length) of the code space exactly.
std::map<int, int> staircase(std::vector<int> symbols, int first_length)
{
    std::map<int, int> lengths;
    int length = first_length;
    for (size_t i = 0; i < symbols.size(); ++i) {
        lengths[symbols[i]] = length;
        if (i + 2 < symbols.size())
            ++length;  // the last two share the longest length
    }
    return lengths;
}

// ---- Valid blocks ------------------------------------------------------------------

TEST(StaticHuffman, ValidBlocksDecodeExactly)
{
    // A code-length code that can send every length 1 to 16 and all runs.
    SentCode all_lengths = lengths_of({{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4},
                                       {8, 4}, {9, 4}, {10, 4}, {11, 4}, {12, 4}, {13, 5}, {14, 5},
                                       {15, 5}, {16, 5}, {17, 5}, {18, 5}},
                                      19);
    // Literals a-e, three matches, and a staircase of long codes from 'f'.
    // 3 bits each for seven symbols fill 7/8 of the code space, the longest
    // match in 4 bits 1/16, and lengths 5 to 16 the last 1/16.
    std::map<int, int> symbols = staircase({'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'z'}, 5);
    for (int s : {int('a'), int('b'), int('c'), int('d'), int('e'), 256 + 2, 256 + 7})
        symbols[s] = 3;
    symbols[509] = 4;
    SentCode symbol_code = lengths_of(symbols, 510);
    // Distance codes 0 to 3 in two bits each.
    SentCode distances = lengths_of({{0, 2}, {1, 2}, {2, 2}, {3, 2}}, 14);

    std::vector<Item> items;
    for (int s : {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'p', 'q', 'o', 'z', 'a'})
        items.push_back({s});
    items.push_back({256 + 2, 0});  // 5 bytes repeating the last one
    items.push_back({256 + 7, 1});  // 10 bytes from 2 back: code 1, no further bits
    items.push_back({256 + 2, 3});  // code 2 and the bit 1
    items.push_back({256 + 7, 6});  // code 3 and the bits 10
    items.push_back({509, 4});      // 256 bytes
    items.push_back({'e'});

    struct Case {
        const char* what;
        int method;
        std::vector<Block> blocks;
    } cases[] = {
        {"-lh5-, long codes through the tree", 5,
         {{static_cast<uint32_t>(items.size()), all_lengths, symbol_code, distances, items}}},
        {"-lh7-, 5-bit distance counts", 7,
         {{static_cast<uint32_t>(items.size()), all_lengths, symbol_code,
           lengths_of({{0, 2}, {1, 2}, {2, 2}, {3, 2}}, 17), items}}},
        {"-lh4-, then a second block", 4,
         {{6, all_lengths, symbol_code, distances, {items.begin(), items.begin() + 6}},
          {static_cast<uint32_t>(items.size() - 6), all_lengths, symbol_code, distances,
           {items.begin() + 6, items.end()}}}},
        // After the third code-length length the 2-bit value 3 zeroes the
        // lengths of 3, 4 and 5; the next length sent is that of 6.
        {"zero run after the third length", 6,
         {{4, lengths_of({{0, 2}, {1, 3}, {2, 3}, {6, 2}, {7, 3}, {8, 3}}, 19),
           lengths_of({{'P', 4}, {'A', 4}, {'N', 4}, {'M', 4}, {'B', 4}, {'C', 4}, {'D', 4}, {'E', 4},
                       {'F', 4}, {'G', 4}, {'H', 4}, {'I', 4}, {'J', 4}, {'K', 4}, {'L', 5}, {'O', 6},
                       {'Q', 6}},
                      510),
           single(0), {{'P'}, {'A'}, {'N'}, {'A'}}}}},
        // Code-length lengths 1 to 16: 7 is 1110, 8 is 11110, 16 is 111
        // and nine 1s and a 0; the 16-bit codes walk the small table's tree.
        {"three-bit form with long runs of ones", 5,
         {{3, lengths_of(staircase({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 1), 19),
           lengths_of({{'x', 1}, {'y', 1}}, 510), single(0), {{'x'}, {'y'}, {'y'}}}}},
        // Every code-length look-up yields 11 at no cost: 510 symbol
        // lengths of 9 bits, so each symbol is sent as its own number.
        {"single code-length value", 5,
         {{3, single(11), lengths_of(std::map<int, int>{}, 510), single(0), {{'9'}, {300, 0}, {'!'}}}}},
        {"single symbol and single distance", 5,
         {{2, all_lengths, lengths_of({{'a', 1}, {'b', 1}}, 510), single(0), {{'a'}, {'b'}}},
          {3, all_lengths, single(258), single(1), {{258, 1}, {258, 1}, {258, 1}}}}},
        {"single distance code with further bits", 5,
         {{3, all_lengths, lengths_of({{'a', 1}, {260, 1}}, 510), single(3), {{'a'}, {260, 5}, {260, 7}}}}},
    };
    // The single code-length value needs the lengths it implies.
    std::vector<int> nine(510, 9);
    cases[5].blocks[0].symbols.lengths = nine;

    for (const Case& c : cases) {
        std::string packed = write_blocks(c.method, c.blocks);
        std::string expected = expected_output(c.blocks, DICTIONARY_BITS[c.method]);
        // Through the loop with the routines inlined, and through the
        // frame's own loop calling them from the table.
        for (bool called : {false, true}) {
            LoopChoice loop(c.method, called);
            Decoded d = decode_blocks(c.method, packed, static_cast<uint32_t>(expected.size()));
            EXPECT_EQ(d.result, DECODE_DONE) << c.what << (called ? ", called" : "");
            EXPECT_EQ(d.out, expected) << c.what << (called ? ", called" : "");
            EXPECT_EQ(d.crc, lzh::crc16_of(expected)) << c.what;
        }
    }
}

TEST(StaticHuffman, MatchesReachingBackOverTheRingsStart)
{
    // -lh4-'s ring of 4,096 bytes, filled with a varied text; then matches
    // reaching back size - d bytes, so that the source lies near the ring's
    // end while the target is near its start: d below 8 (the source barely
    // ahead of the target), at 8 and beyond, sources that run over the
    // ring's end, and lengths around the 8-byte steps of the copy.
    const int lengths[] = {3, 4, 5, 7, 8, 9, 10, 15, 16, 17, 40, 256};
    std::map<int, int> symbols;
    for (int c = 0; c < 20; ++c)
        symbols['a' + c] = 5;
    for (int length : lengths)
        symbols[253 + length] = 5;  // 32 codes of 5 bits fill the code space
    std::vector<Item> items;
    for (int i = 0; i < 4096 + 37; ++i)
        items.push_back({'a' + (i * 7 + i / 20) % 20});
    for (int round = 0; round < 3; ++round)
        for (int d : {0, 1, 2, 5, 7, 8, 9, 15, 16, 300, 2047})
            for (int length : lengths) {
                for (int k = 0; k < (d + length + round) % 5; ++k)
                    items.push_back({'a' + (d + k) % 20});
                items.push_back({253 + length, 4096 - d - 1});  // distance code 11 or 12
            }
    SentCode code_lengths = lengths_of({{0, 2}, {1, 2}, {2, 2}, {7, 2}}, 19);  // length 5 and zero runs
    std::vector<Block> blocks = {{static_cast<uint32_t>(items.size()), code_lengths, lengths_of(symbols, 510),
                                  lengths_of({{11, 1}, {12, 1}}, 14), items}};
    std::string packed = write_blocks(4, blocks);
    std::string expected = expected_output(blocks, 12);
    for (bool called : {false, true}) {
        LoopChoice loop(4, called);
        Decoded d = decode_blocks(4, packed, static_cast<uint32_t>(expected.size()));
        EXPECT_EQ(d.result, DECODE_DONE) << (called ? "called" : "inlined");
        EXPECT_EQ(d.out, expected) << (called ? "called" : "inlined");
    }
}

TEST(StaticHuffman, BlockCountZeroMeans65536Symbols)
{
    // Single symbols cost no bits, so the block boundary shows only in the
    // switch from A to B.
    SentCode cl = lengths_of({{0, 1}, {1, 1}}, 19);
    std::vector<Block> blocks = {{0, cl, single('A'), single(0), {}}, {5, cl, single('B'), single(0), {}}};
    std::string packed = write_blocks(5, blocks);
    Decoded d = decode_blocks(5, packed, 65536 + 5);
    EXPECT_EQ(d.out, std::string(65536, 'A') + std::string(5, 'B'));
}

TEST(StaticHuffman, PackedDataEndingTooSoonFailsTheEntry)
{
    // One block of a little over one ring (8192 bytes for -lh5-): 2-bit
    // literals and matches whose distances carry further bits, then
    // literals until the stream ends on a byte boundary, so that its last
    // symbol sits in the very last bits.
    SentCode cl = lengths_of({{0, 2}, {1, 2}, {2, 2}, {4, 2}}, 19);  // zero runs and length 2
    SentCode symbols = lengths_of({{'a', 2}, {'b', 2}, {256 + 7, 2}, {509, 2}}, 510);
    SentCode distances = lengths_of({{0, 3}, {1, 3}, {5, 2}, {8, 2}, {9, 2}}, 14);
    std::vector<Item> items;
    for (int i = 0; items.size() < 8000; ++i)
        items.push_back({i % 3 ? 'a' : 'b'});
    for (int i = 0; i < 8; ++i)
        items.push_back({i % 2 ? 509 : 256 + 7, i % 2 ? 300 : 20});
    auto bits_of = [&](std::vector<Item> all) {
        std::vector<int> marks;
        all.push_back({'a'});  // its mark is where the items before end
        write_blocks(5, {{static_cast<uint32_t>(all.size()), cl, symbols, distances, all}}, &marks);
        return marks.back();
    };
    if (bits_of(items) % 2 != 0)
        items.push_back({256 + 7, 1});  // 2 + 3 bits
    while (bits_of(items) % 8 != 0)
        items.push_back({'b'});  // 2 bits
    std::vector<Block> blocks = {{static_cast<uint32_t>(items.size()), cl, symbols, distances, items}};
    const std::string packed = write_blocks(5, blocks);
    const std::string expected = expected_output(blocks, 13);
    ASSERT_EQ(static_cast<size_t>(bits_of(items)), packed.size() * 8);
    ASSERT_GT(expected.size(), 8192u);
    // Cut in the byte where the last match begins.
    std::vector<int> marks;
    write_blocks(5, blocks, &marks);
    const size_t last_match = 8000 + 7;
    const size_t cut_in_last_match = static_cast<size_t>(marks[last_match]) / 8 + 1;

    struct Case {
        const char* what;
        uint32_t packed_size;
        uint32_t original;
        int result;
        std::string out;
    } cases[] = {
        {"the last symbol sits in the last bits", static_cast<uint32_t>(packed.size()),
         static_cast<uint32_t>(expected.size()), DECODE_DONE, expected},
        {"the last byte missing", static_cast<uint32_t>(packed.size() - 1), static_cast<uint32_t>(expected.size()),
         DECODE_FAILED, expected.substr(0, 8192)},
        {"cut inside the last match", static_cast<uint32_t>(cut_in_last_match),
         static_cast<uint32_t>(expected.size()), DECODE_FAILED, expected.substr(0, 8192)},
        {"a next block header that is not there", static_cast<uint32_t>(packed.size()),
         static_cast<uint32_t>(expected.size() + 1000), DECODE_FAILED, expected.substr(0, 8192)},
        {"nothing before the first ring is full", 40, static_cast<uint32_t>(expected.size()), DECODE_FAILED, ""},
        {"packed size 0", 0, 100, DECODE_FAILED, ""},
    };
    for (const Case& c : cases) {
        for (bool called : {false, true}) {
            LoopChoice loop(5, called);
            // The archive goes on behind the entry: those bytes are not its.
            Decoded d = decode(5, 13, c.original, packed + std::string(64, '\x55'), c.packed_size);
            EXPECT_EQ(d.result, c.result) << c.what << (called ? ", called" : "");
            EXPECT_EQ(d.error, c.result == DECODE_FAILED) << c.what;
            EXPECT_EQ(d.out, c.out) << c.what << (called ? ", called" : "");
        }
    }
}

// ---- The table builder ---------------------------------------------------------------

TEST(BuildDecodeTable, CanonicalCodesFillTheDirectTable)
{
    // 2, 1, 3, 3 give the codes 10, 0, 110 and 111.
    uint8_t lengths[4] = {2, 1, 3, 3};
    ASSERT_TRUE(build_decode_table(4, lengths, 8, small_table));
    for (unsigned i = 0; i < 256; ++i) {
        unsigned expected = i < 128 ? 1 : i < 192 ? 0 : i < 224 ? 2 : 3;
        ASSERT_EQ(small_table[i], expected) << i;
    }
    // An incomplete code: what no code covers reads as symbol 0.
    uint8_t incomplete[3] = {0, 2, 2};  // 00 and 01 only
    ASSERT_TRUE(build_decode_table(3, incomplete, 8, small_table));
    for (unsigned i = 0; i < 256; ++i) {
        unsigned expected = i < 64 ? 1 : i < 128 ? 2 : 0;
        ASSERT_EQ(small_table[i], expected) << i;
    }
}

TEST(BuildDecodeTable, LongCodesWalkTheTree)
{
    // One code of each length 1 to 15 and two of 16, for 17 symbols: the
    // 8-bit table resolves the first eight, the tree the rest.
    std::vector<uint8_t> lengths;
    for (int l = 1; l <= 16; ++l)
        lengths.push_back(static_cast<uint8_t>(l));
    lengths.push_back(16);
    ASSERT_TRUE(build_decode_table(17, lengths.data(), 8, small_table));
    std::vector<int> as_int(lengths.begin(), lengths.end());
    std::vector<Code> codes = canonical(as_int);
    for (unsigned s = 0; s < 17; ++s) {
        BitWriter w;
        w.put(codes[s].bits, codes[s].length);
        w.put(0x2B, 7);  // what follows must stay unconsumed
        std::string bytes = w.bytes() + std::string(8, '\0');
        BitReader r = {};
        for (size_t i = 0; i < BIT_BUFFER_BYTES; ++i)
            r.bits = r.bits << 8 | static_cast<unsigned char>(bytes[i]);
        r.count = BIT_BUFFER_BITS - 1;
        EXPECT_EQ(decode_with_table<8>(r, small_table, lengths.data(), 17), s);
        EXPECT_EQ(r.bits >> (BIT_BUFFER_BITS - 7), 0x2Bu) << s;
    }
}

TEST(BuildDecodeTable, SetsNoCodeCanHoldAreRefused)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> lengths;
    } cases[] = {
        {"a length above 16", {1, 17}},
        {"over-subscribed", {1, 1, 1}},
        {"over-subscribed by one long code",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16, 16}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> lengths = c.lengths;
        int n = static_cast<int>(lengths.size());
        EXPECT_FALSE(build_decode_table(n, lengths.data(), 8, small_table)) << c.what;
        // What is left reads symbol 0 at no cost.
        for (unsigned i = 0; i < 256; ++i)
            ASSERT_EQ(small_table[i], 0) << c.what;
        EXPECT_EQ(lengths[0], 0) << c.what;
    }
}

// ---- Damaged blocks ----------------------------------------------------------------

TEST(StaticHuffman, DamagedBlocksFailTheEntryInsideTheTables)
{
    SentCode cl = lengths_of({{0, 2}, {1, 2}, {2, 2}, {3, 2}}, 19);  // c = 3 is length 1
    SentCode two = lengths_of({{'a', 1}, {'b', 1}}, 510);
    struct Case {
        const char* what;
        std::vector<Block> blocks;
    } cases[] = {
        {"code-length length above 16", {{3, lengths_of({{0, 20}, {1, 1}}, 19), two, single(0), {}}}},
        // Its 17 bits come when a 32-bit buffer holds only 16 fetched.
        {"code-length length above 16 after a short one",
         {{3, lengths_of({{0, 1}, {1, 20}, {2, 1}}, 19), two, single(0), {}}}},
        {"over-subscribed symbols", {{3, cl, lengths_of({{'a', 1}, {'b', 1}, {'c', 1}}, 510), single(0), {}}}},
        {"single symbol outside the alphabet", {{3, cl, single(511), single(0), {}}}},
        {"single distance outside the alphabet", {{3, cl, two, single(14), {}}}},
        {"single code-length value outside the alphabet", {{3, single(25), two, single(0), {}}}},
    };
    for (const Case& c : cases) {
        // Also with more packed data behind, read by the fast path.
        for (size_t behind : {0, 16}) {
            std::string packed = write_blocks(5, c.blocks) + std::string(behind, '\x5a');
            Decoded d = decode_blocks(5, packed, 100);
            EXPECT_EQ(d.result, DECODE_FAILED) << c.what << ", " << behind;
            EXPECT_TRUE(d.error) << c.what << ", " << behind;
        }
    }
}

TEST(StaticHuffman, OverlongCountsAndZeroRunsStayInTheirTables)
{
    // 511 symbol lengths announced, then a zero run of 531: what lies past
    // the 510 symbols is read and dropped.
    SentCode cl = lengths_of({{0, 2}, {1, 2}, {2, 2}, {3, 2}}, 19);
    std::vector<Code> codes = canonical(cl.lengths);
    BitWriter w;
    w.put(3, 16);
    put_small_code(w, cl, 5, true);
    w.put(511, 9);
    w.put(codes[3].bits, codes[3].length);  // symbol 0: length 1
    w.put(codes[3].bits, codes[3].length);  // symbol 1: length 1
    w.put(codes[2].bits, codes[2].length);
    w.put(511, 9);  // 531 zeros
    w.put(0, 4);  // single distance code 0
    w.put(0, 4);
    w.put(0b010, 3);  // symbols 0, 1, 0
    Decoded d = decode_blocks(5, w.bytes(), 3);
    EXPECT_EQ(d.result, DECODE_DONE);
    EXPECT_EQ(d.out, std::string("\0\1\0", 3));
}

TEST(StaticHuffman, RandomPackedDataAlwaysEnds)
{
    // Whatever the bits, decoding ends, inside every buffer (the sanitizer
    // build checks the latter), with a result for the worker to judge.
    std::mt19937 random(5);
    for (int method : {4, 5, 6, 7}) {
        for (int round = 0; round < 60; ++round) {
            std::string packed(1 + random() % 3000, '\0');
            for (char& c : packed)
                c = static_cast<char>(random());
            if (round % 3 == 0)
                packed[0] = packed[1] = 0;  // a block of 65536 symbols
            uint32_t original = random() % 100000;
            Decoded d = decode_blocks(method, packed, original);
            EXPECT_TRUE(d.result == DECODE_DONE || d.result == DECODE_FAILED);
            if (d.result == DECODE_DONE) {
                EXPECT_EQ(d.out.size(), original);
            }
        }
    }
}

}  // namespace
