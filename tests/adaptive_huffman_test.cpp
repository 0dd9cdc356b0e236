// Methods -lh1- and -lh2-: the adaptive trees' order after every update,
// the start codes and first updates, the halving, the growth of the -lh2-
// distance tree, damaged streams, and archives written by another
// archiver (the Java library) extracted through the worker.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "decode/adaptive_huffman.h"
#include "decode/frame.h"
#include "decode_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

enum { LH1 = 1, LH2 = 2 };

// ---- The order of the trees ------------------------------------------------------

// Everything that must hold between updates, over the symbol tree and, when
// it has more than its root, the distance tree. Returns "" or the first fault.
std::string check_trees()
{
    std::ostringstream fault;
    // How often each run id is counted: as the id of a run in use, as id
    // 0 (never handed out) or as a free id. Each must be counted once.
    int counted[ADAPTIVE_NODES] = {};
    auto in_use = [&](int r) { return counted[r]++ == 0; };
    auto check_tree = [&](int low, int end, int leaves, int ordered_from) {
        int leaves_seen = 0;
        for (int i = low; i < end; ++i) {
            int j = down_link[i];
            if (j < 0) {
                ++leaves_seen;
                if (weight[i] < 1)
                    fault << "leaf " << i << " weighs 0; ";
                if (leaf_of[~j] != i)
                    fault << "leaf_of of node " << i << "; ";
            } else {
                if (j <= i + 1 || j >= end)
                    fault << "children of " << i << " at " << j << "; ";
                else if (up_link[j] != i || up_link[j - 1] != i)
                    fault << "up_link below " << i << "; ";
                else if (i != DISTANCE_ROOT && weight[i] != weight[j] + weight[j - 1])
                    fault << "weight of " << i << " is not its children's sum; ";
            }
            if (i > ordered_from && weight[i] > weight[i - 1])
                fault << "weight rises at " << i << "; ";
            if (i < ordered_from)
                continue;  // the pinned distance root belongs to no run
            // Runs: maximal stretches of equal weight, first node recorded.
            int r = run_of[i];
            bool starts = i == ordered_from || weight[i] != weight[i - 1];
            if (r <= 0 || r >= ADAPTIVE_NODES) {
                fault << "run id " << r << " at " << i << "; ";
            } else if (starts) {
                if (run_first[r] != i || !in_use(r))
                    fault << "run starting at " << i << "; ";
            } else if (r != run_of[i - 1]) {
                fault << "run broken at " << i << "; ";
            }
        }
        if (leaves_seen != leaves)
            fault << leaves_seen << " leaves instead of " << leaves << "; ";
        if (run_of[end] != 0)
            fault << "node past the tree's end " << end << " is in a run; ";
    };
    check_tree(0, static_cast<int>(2 * symbol_count - 1), static_cast<int>(symbol_count), 0);
    int last = static_cast<int>(distance_last_node);
    if (symbol_count == 286 && last > DISTANCE_ROOT) {
        check_tree(DISTANCE_ROOT, last + 1, (last - DISTANCE_ROOT) / 2 + 1, DISTANCE_ROOT + 1);
        if (weight[DISTANCE_ROOT] != 65535)
            fault << "distance root not pinned; ";
        // The root keeps the run id it was given in the last halving, as
        // long as that run holds nothing else.
        int r = run_of[DISTANCE_ROOT];
        if (run_first[r] == DISTANCE_ROOT && !in_use(r))
            fault << "distance root's run shared; ";
    } else if (symbol_count == 286) {
        in_use(run_of[DISTANCE_ROOT]);
    }
    ++counted[0];
    for (uint32_t slot = free_runs_top; slot < ADAPTIVE_NODES; ++slot)
        ++counted[free_runs[slot]];
    for (int r = 0; r < ADAPTIVE_NODES; ++r)
        if (counted[r] != 1)
            fault << "run id " << r << " counted " << counted[r] << " times; ";
    return fault.str();
}

// Starts a method on a reader of zero bits, outside any entry.
void start(int method, uint32_t dictionary = 8192)
{
    packed_remaining = 0;
    dictionary_size = dictionary;
    if (method == LH1)
        lh1_start();
    else
        lh2_start();
}

// A skewed choice among n, changing with time, so that the trees keep
// reordering.
struct SkewedSource {
    std::mt19937 random;
    unsigned pick(unsigned n, unsigned step)
    {
        unsigned favourite = (step / 5000 * 37) % n;
        unsigned spread = 1 + random() % n;
        return (favourite + random() % spread * (random() % 4 == 0)) % n;
    }
};

TEST(AdaptiveTree, OrderHoldsAfterEveryUpdate)
{
    for (int method : {LH1, LH2}) {
        start(method);
        ASSERT_EQ(check_trees(), "") << "start of method " << method;
        SkewedSource source{std::mt19937(method)};
        for (unsigned step = 0; step < 80000; ++step) {
            count_symbol(source.pick(symbol_count, step));
            std::string fault = check_trees();
            ASSERT_EQ(fault, "") << "method " << method << " after symbol " << step;
        }
    }
}

TEST(AdaptiveTree, DistanceTreeOrderHoldsThroughGrowthAndHalvings)
{
    // Codes join at intervals while counts go on; more than three halvings,
    // one of them right inside the addition of a code.
    start(LH2);
    SkewedSource source{std::mt19937(7)};
    unsigned codes = 1;
    for (unsigned step = 0; step < 110000; ++step) {
        bool join = codes < DISTANCE_CODES && (step % 250 == 0 || distance_root_count == 32768);
        if (join) {
            add_distance_leaf(codes);
            EXPECT_EQ(weight[leaf_of[LEAF_OF_DISTANCE + codes]], 1u);
            ++codes;
        } else {
            count_distance_code(source.pick(codes, step));
        }
        std::string fault = check_trees();
        ASSERT_EQ(fault, "") << "after step " << step << " with " << codes << " codes";
    }
    EXPECT_EQ(distance_last_node, 882u);
}

TEST(AdaptiveTree, NewCodeAddedAtTheHalvingEndsWithWeightOne)
{
    start(LH2);
    for (unsigned k = 1; k < 10; ++k)
        add_distance_leaf(k);
    for (int i = 0; i < 40000 && distance_root_count != 32768; ++i)
        count_distance_code(distance_root_count % 7);
    ASSERT_EQ(distance_root_count, 32768u);
    add_distance_leaf(10);
    EXPECT_LT(distance_root_count, 32768u);
    EXPECT_EQ(weight[leaf_of[LEAF_OF_DISTANCE + 10]], 1u);
    EXPECT_EQ(check_trees(), "");
}

TEST(AdaptiveTree, FirstHalvingOfTheSymbolTree)
{
    // The root starts at one per leaf: the 32455th symbol of -lh1- and the
    // 32483rd of -lh2- find it at 32768, halve the tree first and are then
    // counted in it.
    struct Case {
        int method;
        unsigned halving_symbol;
    } cases[] = {{LH1, 32455}, {LH2, 32483}};
    for (const Case& c : cases) {
        start(c.method);
        SkewedSource source{std::mt19937(c.halving_symbol)};
        for (unsigned i = 1; i < c.halving_symbol; ++i)
            count_symbol(source.pick(symbol_count, i));
        ASSERT_EQ(weight[0], 32768u) << c.method;
        unsigned s = source.pick(symbol_count, c.halving_symbol);
        unsigned halved = 0;
        for (unsigned t = 0; t < symbol_count; ++t)
            halved += (weight[leaf_of[t]] + 1) / 2;
        unsigned halved_leaf = (weight[leaf_of[s]] + 1) / 2;
        count_symbol(s);
        EXPECT_EQ(weight[0], halved + 1) << c.method;
        EXPECT_EQ(weight[leaf_of[s]], halved_leaf + 1) << c.method;
        EXPECT_EQ(check_trees(), "") << c.method;
    }
}

// ---- Growth of the -lh2- distance tree ---------------------------------------------

TEST(DistanceTree, CodesJoinAsDistancesBecomePossible)
{
    // Each row: bytes produced before a match, and the codes the tree then
    // has. Code k joins once more than 64 k bytes are out; a long match can
    // let several join in one read.
    struct Step {
        uint32_t produced;
        unsigned codes;
    };
    struct Case {
        uint32_t dictionary;
        std::vector<Step> steps;
        uint32_t threshold_after;
    } cases[] = {
        {8192, {{0, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}, {5 * 64 + 2, 6}, {8191, 128}}, 0xFFFFFFFF},
        {8192, {{300, 5}}, 320},
        // Dictionaries other than -lh2-'s own: the tree stops at the
        // dictionary or at the 128 codes it has room for.
        {2048, {{5000, 32}}, 0xFFFFFFFF},
        {65536, {{60000, 128}, {65000, 128}}, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        start(LH2, c.dictionary);
        for (const Step& s : c.steps) {
            decoded_count = s.produced;
            adaptive_read_distance();
            EXPECT_EQ(distance_last_node, DISTANCE_ROOT + 2 * (s.codes - 1)) << c.dictionary << " " << s.produced;
            for (unsigned k = 0; k < s.codes; ++k)
                ASSERT_GE(weight[leaf_of[LEAF_OF_DISTANCE + k]], 1u) << k;
            EXPECT_EQ(check_trees(), "") << s.produced;
        }
        EXPECT_EQ(grow_threshold, c.threshold_after) << c.dictionary;
    }
}

TEST(DistanceTree, EachJoiningCodeIsCountedOnce)
{
    start(LH2);
    decoded_count = 64 * 4 + 1;  // codes 1 to 4 join in one read
    adaptive_read_distance();   // which, on zero bits, reads one more code
    EXPECT_EQ(distance_root_count, 5u);
    unsigned total = 0;
    for (unsigned k = 0; k <= 4; ++k)
        total += weight[leaf_of[LEAF_OF_DISTANCE + k]];
    EXPECT_EQ(total, 1u + 4 + 1);  // code 0's start, one per joining code, the read
}

// ---- Decoding whole entries ---------------------------------------------------------

// Packed bytes from a string of '0' and '1' (other characters ignored).
std::string bits(const std::string& text)
{
    std::string out;
    int n = 0;
    unsigned char byte = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            continue;
        byte = static_cast<unsigned char>(byte << 1 | (c == '1'));
        if (++n % 8 == 0) {
            out += static_cast<char>(byte);
            byte = 0;
        }
    }
    if (n % 8 != 0)
        out += static_cast<char>(byte << (8 - n % 8));
    return out;
}

struct Decoded {
    int result;
    std::string out;
};

Decoded decode(int method, const std::string& packed, uint32_t original_size, int dictionary_bits)
{
    decode_support::Decoded d =
        decode_support::decode(method, dictionary_bits, original_size, packed, static_cast<uint32_t>(packed.size()));
    return {d.result, d.out};
}

TEST(AdaptiveDecoding, StartCodesAndFirstUpdates)
{
    const std::string z(1, '\0');
    struct Case {
        const char* what;
        int method;
        const char* code;
        std::string out;
    } cases[] = {
        {"-lh1- eight 0 bits are symbol 116", LH1, "00000000", "t"},
        {"-lh1- symbol 115", LH1, "111111111", "s"},
        {"-lh1- symbol 0, then shorter codes as it is counted", LH1, "110001100 11000101 1100001", z + z + z},
        // Symbol 313 took symbol 0's place: a match of 60 at distance 0,
        // whose code is 000.
        {"-lh1- symbol 313 after one count of symbol 0", LH1, "110001100 110001100 000 000000", std::string(61, '\0')},
        {"-lh2- eight 0 bits are symbol 60", LH2, "00000000", "<"},
        {"-lh2- symbol 59", LH2, "111111111", ";"},
        {"-lh2- symbol 0 twice", LH2, "111000100 11100001", z + z},
        // 285 and eight 1 bits: a match of 287. Within the first 64 bytes
        // the distance is six plain bits: here 1, so the match repeats the
        // space before the start and the zero byte.
        {"-lh2- the escape", LH2, "111000100 111000100 11111111 000001", z + [] {
             std::string s;
             for (int i = 0; i < 287; ++i)
                 s += i % 2 == 0 ? ' ' : '\0';
             return s;
         }()},
    };
    for (const Case& c : cases) {
        Decoded d = decode(c.method, bits(c.code), static_cast<uint32_t>(c.out.size()), c.method == LH1 ? 12 : 13);
        EXPECT_EQ(d.result, DECODE_DONE) << c.what;
        EXPECT_EQ(d.out, c.out) << c.what;
    }
}

// The frame's routines for -lh2- with the tree order checked after every
// symbol and distance.
uint16_t stop_on_tree_fault(uint16_t value)
{
    std::string fault = check_trees();
    if (!fault.empty()) {
        ADD_FAILURE() << fault;
        running = 0;
    }
    return value;
}

uint16_t checked_symbol()
{
    return stop_on_tree_fault(adaptive_read_symbol());
}

uint16_t checked_distance()
{
    return stop_on_tree_fault(adaptive_read_distance());
}

TEST(AdaptiveDecoding, DamagedStreamsStayInBoundsAndEnd)
{
    // Random packed bytes, decoded to a large size in every dictionary
    // size: every pattern is some symbol, the distance tree never grows
    // beyond its store, and decoding ends, at the entry's size or when the
    // bytes run out. The rows with checked routines also verify the trees'
    // order along the way.
    struct Case {
        int method;
        int dictionary_bits;
        size_t packed;
        uint32_t original;
        bool checked;
    } cases[] = {
        {LH1, 12, 60000, 400000, false}, {LH2, 13, 60000, 400000, false}, {LH2, 16, 20000, 300000, false},
        {LH2, 11, 20000, 100000, false}, {LH1, 16, 3, 100000, false},     {LH2, 13, 0, 100000, false},
        {LH2, 13, 50000, 120000, true},  {LH1, 12, 50000, 120000, true},
    };
    std::mt19937 random(11);
    for (const Case& c : cases) {
        std::string packed(c.packed, '\0');
        for (char& b : packed)
            b = static_cast<char>(random());
        MethodRoutines saved = method_routine_table[c.method];
        if (c.checked)
            method_routine_table[c.method] = {checked_symbol, c.method == LH2 ? checked_distance : saved.read_distance,
                                              saved.start_method, nullptr};
        Decoded d = decode(c.method, packed, c.original, c.dictionary_bits);
        method_routine_table[c.method] = saved;
        running = 1;
        // Too few random bytes for the size end as damaged when they run out.
        EXPECT_TRUE(d.result == DECODE_DONE || d.result == DECODE_FAILED) << c.method << " " << c.dictionary_bits;
        EXPECT_EQ(d.result == DECODE_DONE ? d.out.size() : c.original, c.original);
        EXPECT_LE(d.out.size(), c.original);
        EXPECT_LE(distance_last_node, 882u);
    }
}

// ---- Archives written by the Java library ---------------------------------------------

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Mixed data: words, runs and noise whose mix changes along the way, so
// that the trees keep changing; it starts with 128 distinct bytes (see
// below). Several dictionaries long and well over 32768 symbols; without
// noise it is mostly matches, enough for the distance tree to halve.
std::string mixed_data(unsigned seed, size_t size, bool noise = true)
{
    std::mt19937 random(seed);
    std::string data;
    for (int i = 0; i < 128; ++i)
        data += static_cast<char>(i * 2 + 1);
    std::vector<std::string> words;
    for (int i = 0; i < 400; ++i) {
        std::string w;
        for (unsigned n = 2 + random() % 8; n > 0; --n)
            w += static_cast<char>('a' + random() % 26);
        words.push_back(w);
    }
    while (data.size() < size) {
        unsigned phase = static_cast<unsigned>(data.size() / 20000 % 3);
        unsigned roll = random() % 10;
        if (noise && roll < 2 + phase * 2) {
            for (unsigned n = 1 + random() % 12; n > 0; --n)
                data += static_cast<char>(random());
        } else if (roll == 9) {
            data += std::string(3 + random() % 40, static_cast<char>(random()));
        } else {
            data += words[(random() % (noise ? 40 : 400) + phase * 100) % words.size()] + ' ';
        }
    }
    return data;
}

TEST(JavaArchives, ComeOutByteForByte)
{
    // Our rules and the Java library's -lh2- writer disagree while the
    // distance tree is a single leaf, that is on a match within the first
    // 64 bytes of an entry; these files start with 128 distinct bytes so
    // that no match comes that early.
    std::string classes = VORNSFX_JLHA_CLASSES;
    if (system("command -v java >/dev/null 2>&1") != 0 || !fs::exists(VORNSFX_JLHA_JAR) ||
        !fs::exists(classes + "/WriteArchive.class"))
        GTEST_SKIP() << "java, " VORNSFX_JLHA_JAR " or the compiled WriteArchive is missing";
    test_support::TempFolder folder;
    const std::string files[] = {mixed_data(1, 150000), mixed_data(2, 340000, false), ""};
    const char* names[] = {"mixed.bin", "words.bin", "empty.bin"};
    for (int i = 0; i < 3; ++i)
        test_support::write_bytes(folder.path() + "/" + names[i], files[i]);
    for (const char* method : {"-lh1-", "-lh2-"}) {
        for (int level = 0; level <= 2; ++level) {
            std::string label = std::string(method) + " level " + std::to_string(level);
            std::string archive = folder.path() + "/archive.lzh";
            std::string command = "java -cp '" VORNSFX_JLHA_JAR ":" + classes + "' WriteArchive '" + archive + "' " +
                                  method + " " + std::to_string(level);
            for (const char* name : names)
                command += " '" + folder.path() + "/" + name + "'";
            ASSERT_EQ(system(command.c_str()), 0) << label;
            std::string bytes = contents(archive);
            ASSERT_NE(bytes.find(method), std::string::npos) << label;

            fs::path dest = folder.path() + "/out";
            fs::create_directories(dest);
            fs::current_path(dest);
            test_support::Extraction e(bytes);
            e.run();
            EXPECT_FALSE(e.app.failed) << label;
            for (int i = 0; i < 3; ++i)
                EXPECT_TRUE(contents(dest / names[i]) == files[i]) << label << " " << names[i];
            fs::current_path(folder.path());
            fs::remove_all(dest);
        }
    }
}

}  // namespace
