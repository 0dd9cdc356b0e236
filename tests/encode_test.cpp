// The encoder against our own decoder: every method and level on a table of
// inputs comes back byte for byte, and what the encoder writes is the
// layout the decoder expects (single-symbol codes, block boundaries,
// matches at the far end of the window, pieces joined mid-byte).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decode_support.h"
#include "encode/huffman.h"
#include "encode/lzh_encoder.h"

namespace {

struct Method {
    const char* name;
    int index;  // in the decoder's method table
    int bits;
};
const Method METHODS[] = {{"lh4", 4, 12}, {"lh5", 5, 13}, {"lh6", 6, 15}, {"lh7", 7, 16}};

std::string random_bytes(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Words from a small vocabulary, with line breaks: compresses like prose.
std::string text(size_t size, uint32_t seed)
{
    static const char* const words[] = {"the",    "archive", "extracts", "every",  "file",   "into",
                                        "folder", "chosen",  "by",       "user",   "and",    "then",
                                        "opens",  "one",     "of",       "them",   "window", "progress",
                                        "shortcut", "destination", "Windows", "LZH", "method", "0x5C"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        s += words[rng() % std::size(words)];
        s += rng() % 11 == 0 ? "\n" : " ";
    }
    s.resize(size);
    return s;
}

// Something like a program: runs of code-like bytes with repeats at all
// distances, tables of small numbers and zero padding.
std::string program_like(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        switch (rng() % 4) {
        case 0:
            s.append(rng() % 300, '\0');
            break;
        case 1:
            for (int i = rng() % 200; i > 0; --i) {
                uint32_t v = rng() % 4096;
                s.append(reinterpret_cast<const char*>(&v), 4);
            }
            break;
        default:
            if (s.size() > 64) {
                size_t back = 1 + rng() % std::min<size_t>(s.size() - 1, 70000);
                size_t length = 3 + rng() % 120;
                for (size_t i = 0; i < length; ++i)
                    s.push_back(s[s.size() - back]);
            }
            s += random_bytes(rng() % 40, rng());
        }
    }
    s.resize(size);
    return s;
}

void expect_round_trip(const Method& m, int level, const std::string& input)
{
    std::vector<uint8_t> packed = encode::encode_buffer(reinterpret_cast<const uint8_t*>(input.data()),
                                                        input.size(), m.bits, level);
    std::string bytes(packed.begin(), packed.end());
    auto d = decode_support::decode(m.index, m.bits, static_cast<uint32_t>(input.size()), bytes,
                                    static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(d.result, DECODE_DONE);
    EXPECT_FALSE(d.error);
    ASSERT_EQ(d.out.size(), input.size());
    EXPECT_TRUE(d.out == input) << "first difference at "
                                << std::mismatch(d.out.begin(), d.out.end(), input.begin()).first - d.out.begin();
}

struct Input {
    const char* name;
    std::string data;
};

std::vector<Input> inputs()
{
    std::string window_edge;  // a phrase repeated exactly 64 KB - 1 and 8 KB - 1 back
    {
        std::string phrase = "repeated at the far end of the window";
        window_edge = phrase + random_bytes(65535 - phrase.size(), 7) + phrase + random_bytes(100, 8) +
                      phrase + random_bytes(8191 - phrase.size(), 9) + phrase;
    }
    return {
        {"one byte", "x"},
        {"three bytes", "abc"},
        {"same byte", std::string(200000, 'z')},
        {"random", random_bytes(70000, 1)},
        {"symbols around a block", random_bytes(65535, 2) + std::string(1, 'a')},
        {"text", text(150000, 3)},
        {"program", program_like(200000, 4)},
        {"window edge", window_edge},
        {"short repeats", std::string("abcabcabcabd") + text(50, 5) + "abcabc"},
    };
}

TEST(Encoder, EveryMethodAndLevelRoundTrips)
{
    for (const Input& input : inputs()) {
        for (const Method& m : METHODS) {
            for (int level = encode::MIN_LEVEL; level <= encode::MAX_LEVEL; ++level) {
                SCOPED_TRACE(std::string(input.name) + " " + m.name + " level " + std::to_string(level));
                expect_round_trip(m, level, input.data);
            }
        }
    }
}

TEST(Encoder, EntriesThatWouldEndOnAByteBoundaryStillDecode)
{
    // Short runs of a few bytes pack into a handful of short codes; about
    // one in eight such entries would end on a byte boundary and has its
    // last block header sent in another form.
    std::mt19937 rng(21);
    for (int i = 0; i < 40; ++i) {
        std::string pattern(1 + rng() % 3, '\0');
        for (char& c : pattern)
            c = static_cast<char>(rng() % 4);
        std::string input;
        for (size_t size = 300 + rng() % 5000; input.size() < size;)
            input += pattern;
        for (const Method& m : {METHODS[1], METHODS[3]}) {
            for (int level : {1, 6, 9}) {
                SCOPED_TRACE(std::to_string(i) + " " + m.name + " level " + std::to_string(level));
                expect_round_trip(m, level, input);
            }
        }
    }
}

TEST(Encoder, PiecesJoinMidByte)
{
    // Larger than a piece: the second piece looks back into the first and
    // starts wherever the first one's bits ended.
    std::string input = text(encode::PIECE_SIZE + 300000, 11);
    for (int level : {1, 6}) {
        SCOPED_TRACE(level);
        expect_round_trip(METHODS[3], level, input);
    }
}

TEST(Encoder, CompressesWhatRepeats)
{
    std::string zeros(1 << 20, '\0');
    auto packed = encode::encode_buffer(reinterpret_cast<const uint8_t*>(zeros.data()), zeros.size(), 16, 6);
    EXPECT_LT(packed.size(), 1024u);  // about a bit per 256 bytes
    std::string t = text(100000, 12);
    auto text_packed = encode::encode_buffer(reinterpret_cast<const uint8_t*>(t.data()), t.size(), 16, 9);
    EXPECT_LT(text_packed.size(), t.size() / 3);
    EXPECT_TRUE(encode::encode_buffer(nullptr, 0, 16, 6).empty());
}

TEST(Encoder, OutputDoesNotDependOnTheRun)
{
    std::string input = program_like(300000, 13);
    auto first = encode::encode_buffer(reinterpret_cast<const uint8_t*>(input.data()), input.size(), 16, 9);
    auto second = encode::encode_buffer(reinterpret_cast<const uint8_t*>(input.data()), input.size(), 16, 9);
    EXPECT_EQ(first, second);
}

TEST(HuffmanLengths, LimitedToSixteenBitsAndComplete)
{
    // Fibonacci frequencies make the deepest unlimited tree.
    std::vector<uint32_t> freqs(40);
    uint32_t a = 1, b = 1;
    for (uint32_t& f : freqs) {
        f = a;
        uint32_t c = a + b;
        a = b;
        b = c > 100000000 ? 100000000 : c;
    }
    std::vector<uint8_t> lengths(freqs.size());
    encode::build_code_lengths(freqs.data(), static_cast<unsigned>(freqs.size()), 16, lengths.data());
    uint64_t space = 0;
    for (uint8_t l : lengths) {
        ASSERT_GE(l, 1);
        ASSERT_LE(l, 16);
        space += uint64_t{1} << (16 - l);
    }
    EXPECT_EQ(space, uint64_t{1} << 16);
}

}  // namespace
