// The LZH encoder: a match finder (match_finder.h), a parse that chooses
// literals and matches, and the block coder that sends them with their
// prefix codes (huffman.h). Levels are a row of the table below each.
//
// The fast levels parse greedily over hash chains; the middle ones lazily
// (a match is put off while the next position has a longer one); the top
// ones find every match length with binary trees and choose the cheapest
// path through a chunk of input, pricing literals and matches with the
// code lengths of the previous pass over the same chunk, a few passes.
#include "encode/lzh_encoder.h"

#include <string.h>

#include <algorithm>
#include <memory>

#include "encode/huffman.h"
#include "encode/match_finder.h"

namespace encode {

namespace {

// ---- Levels ------------------------------------------------------------

enum Parse { GREEDY, LAZY, OPTIMAL };

struct LevelParams {
    Parse parse;
    unsigned depth;          // candidates a search looks at
    unsigned nice;           // a match this long ends the search
    unsigned insert_limit;   // inside longer matches positions are not added (greedy)
    unsigned block_symbols;  // symbols per block (greedy and lazy)
    unsigned passes;         // optimal parse: passes over each chunk
};

const LevelParams LEVELS[MAX_LEVEL + 1] = {
    {},
    /* 1 */ {GREEDY, 1, 32, 8, 16384, 0},
    /* 2 */ {GREEDY, 4, 64, 16, 16384, 0},
    /* 3 */ {GREEDY, 12, 128, MAX_MATCH, 32768, 0},
    /* 4 */ {LAZY, 8, 64, MAX_MATCH, 32768, 0},
    /* 5 */ {LAZY, 24, 128, MAX_MATCH, 32768, 0},
    /* 6 */ {LAZY, 64, 192, MAX_MATCH, 32768, 0},
    /* 7 */ {LAZY, 256, MAX_MATCH, MAX_MATCH, 32768, 0},
    /* 8 */ {OPTIMAL, 32, 128, MAX_MATCH, 0, 2},
    /* 9 */ {OPTIMAL, 128, MAX_MATCH, MAX_MATCH, 0, 4},
};

// ---- Symbols -------------------------------------------------------------

enum {
    SYMBOLS = 510,          // 256 literals, then lengths 3 to 256
    LENGTH_BASE = 253,      // symbol = length + LENGTH_BASE
    CODE_LENGTH_CODES = 19,
    MAX_DISTANCE_CODES = 17,
    MAX_BLOCK_SYMBOLS = 65535,
};

// A literal (symbol below 256) or a match (symbol 256 and up) whose copy
// starts distance + 1 bytes back.
struct Item {
    uint16_t symbol;
    uint16_t distance;
};

inline unsigned distance_code(unsigned distance)
{
    return distance == 0 ? 0 : 32 - static_cast<unsigned>(__builtin_clz(distance));
}

struct Method {
    unsigned distance_codes;  // 14, 16 or 17
    unsigned count_bits;      // width of their count: 4 or 5
    uint32_t max_offset;      // the window less one byte
};

Method method_of(int dictionary_bits)
{
    Method m;
    m.distance_codes = dictionary_bits <= 14 ? 14 : dictionary_bits == 16 ? 17 : 16;
    m.count_bits = dictionary_bits <= 14 ? 4 : 5;
    m.max_offset = (1u << dictionary_bits) - 1;
    return m;
}

// ---- Block coder -----------------------------------------------------------

// The lengths of a small code (the code-length code or the distance code):
// the count, then each length in three bits, or from 7 up as 111, one 1
// bit per further step and a closing 0. After the third length of the
// code-length code, two bits skip up to three zero lengths.
void put_small_lengths(BitWriter* out, const uint8_t* lengths, unsigned n, unsigned count_bits,
                       unsigned zero_run_after)
{
    unsigned k = n;
    while (k > 0 && lengths[k - 1] == 0)
        --k;
    out->put(k, count_bits);
    for (unsigned i = 0; i < k;) {
        unsigned length = lengths[i++];
        if (length < 7)
            out->put(length, 3);
        else
            out->put(((1u << (length - 4)) - 1) << 1, length - 3);
        if (i == zero_run_after) {
            unsigned z = 0;
            while (z < 3 && i + z < k && lengths[i + z] == 0)
                ++z;
            out->put(z, 2);
            i += z;
        }
    }
}

// The literal/length code's lengths as code-length symbols: 0 one zero, 1
// three to 18 zeros (4 more bits), 2 twenty to 531 zeros (9 more bits),
// 3 to 18 the lengths 1 to 16.
struct LengthToken {
    uint8_t symbol;
    uint16_t extra;
};

unsigned tokenize_lengths(const uint8_t* lengths, unsigned k, LengthToken* tokens)
{
    unsigned count = 0;
    for (unsigned i = 0; i < k;) {
        if (lengths[i] != 0) {
            tokens[count++] = {static_cast<uint8_t>(lengths[i] + 2), 0};
            ++i;
            continue;
        }
        unsigned run = 1;
        while (i + run < k && lengths[i + run] == 0)
            ++run;
        i += run;
        while (run > 0) {
            if (run >= 20) {
                unsigned take = std::min(run, 531u);
                tokens[count++] = {2, static_cast<uint16_t>(take - 20)};
                run -= take;
            } else if (run >= 3) {
                unsigned take = std::min(run, 18u);
                tokens[count++] = {1, static_cast<uint16_t>(take - 3)};
                run -= take;
            } else {
                tokens[count++] = {0, 0};
                --run;
            }
        }
    }
    return count;
}

unsigned used_symbols(const uint32_t* freqs, unsigned n, unsigned* only)
{
    unsigned used = 0;
    for (unsigned s = 0; s < n; ++s)
        if (freqs[s] != 0) {
            ++used;
            *only = s;
        }
    return used;
}

// The three codes of a block, from its frequencies.
struct BlockCodes {
    uint8_t symbol_lengths[SYMBOLS];
    uint16_t symbol_codes[SYMBOLS];
    uint8_t distance_lengths[MAX_DISTANCE_CODES];
    uint16_t distance_codes[MAX_DISTANCE_CODES];
    unsigned single_symbol;    // the one symbol, when only one is used
    unsigned single_distance;  // the one distance code, when at most one is used
    bool one_symbol;
    bool one_distance;
};

void build_block_codes(const uint32_t* symbol_freqs, const uint32_t* distance_freqs, const Method& m,
                       BlockCodes* codes)
{
    codes->single_symbol = 0;
    codes->single_distance = 0;
    codes->one_symbol = used_symbols(symbol_freqs, SYMBOLS, &codes->single_symbol) <= 1;
    codes->one_distance = used_symbols(distance_freqs, m.distance_codes, &codes->single_distance) <= 1;
    build_code_lengths(symbol_freqs, SYMBOLS, MAX_CODE_BITS, codes->symbol_lengths);
    build_codes(codes->symbol_lengths, SYMBOLS, codes->symbol_codes);
    build_code_lengths(distance_freqs, m.distance_codes, MAX_CODE_BITS, codes->distance_lengths);
    build_codes(codes->distance_lengths, m.distance_codes, codes->distance_codes);
}

void put_block_header(BitWriter* out, unsigned symbol_count, const BlockCodes& codes, const Method& m)
{
    out->put(symbol_count, 16);
    if (codes.one_symbol) {
        // Every symbol of the block is this one and costs no bits; the
        // code-length code is not used, but comes first all the same.
        out->put(0, 5);
        out->put(0, 5);
        out->put(0, 9);
        out->put(codes.single_symbol, 9);
    } else {
        unsigned k = SYMBOLS;
        while (codes.symbol_lengths[k - 1] == 0)
            --k;
        LengthToken tokens[SYMBOLS];
        unsigned token_count = tokenize_lengths(codes.symbol_lengths, k, tokens);
        uint32_t token_freqs[CODE_LENGTH_CODES] = {};
        for (unsigned i = 0; i < token_count; ++i)
            ++token_freqs[tokens[i].symbol];
        uint8_t token_lengths[CODE_LENGTH_CODES];
        uint16_t token_codes[CODE_LENGTH_CODES];
        unsigned only = 0;
        bool one_token = used_symbols(token_freqs, CODE_LENGTH_CODES, &only) == 1;
        build_code_lengths(token_freqs, CODE_LENGTH_CODES, MAX_CODE_BITS, token_lengths);
        build_codes(token_lengths, CODE_LENGTH_CODES, token_codes);
        if (one_token) {
            out->put(0, 5);
            out->put(only, 5);
        } else {
            put_small_lengths(out, token_lengths, CODE_LENGTH_CODES, 5, 3);
        }
        out->put(k, 9);
        for (unsigned i = 0; i < token_count; ++i) {
            unsigned s = tokens[i].symbol;
            if (!one_token)
                out->put(token_codes[s], token_lengths[s]);
            if (s == 1)
                out->put(tokens[i].extra, 4);
            else if (s == 2)
                out->put(tokens[i].extra, 9);
        }
    }
    if (codes.one_distance) {
        out->put(0, m.count_bits);
        out->put(codes.single_distance, m.count_bits);
    } else {
        put_small_lengths(out, codes.distance_lengths, m.distance_codes, m.count_bits, 0);
    }
}

// One block: its codes from its own frequencies, the header, the symbols.
void put_block(BitWriter* out, const Item* items, size_t count, const Method& m)
{
    uint32_t symbol_freqs[SYMBOLS] = {};
    uint32_t distance_freqs[MAX_DISTANCE_CODES] = {};
    for (size_t i = 0; i < count; ++i) {
        ++symbol_freqs[items[i].symbol];
        if (items[i].symbol >= 256)
            ++distance_freqs[distance_code(items[i].distance)];
    }
    BlockCodes codes;
    build_block_codes(symbol_freqs, distance_freqs, m, &codes);
    put_block_header(out, static_cast<unsigned>(count), codes, m);
    for (size_t i = 0; i < count; ++i) {
        unsigned s = items[i].symbol;
        if (!codes.one_symbol)
            out->put(codes.symbol_codes[s], codes.symbol_lengths[s]);
        if (s >= 256) {
            unsigned d = items[i].distance;
            unsigned c = distance_code(d);
            if (!codes.one_distance)
                out->put(codes.distance_codes[c], codes.distance_lengths[c]);
            if (c > 1)
                out->put(d - (1u << (c - 1)), c - 1);
        }
    }
}

// Cuts the items into blocks of at most `block_symbols` symbols, of equal
// sizes.
void put_blocks(BitWriter* out, const std::vector<Item>& items, unsigned block_symbols, const Method& m)
{
    size_t blocks = (items.size() + block_symbols - 1) / block_symbols;
    size_t done = 0;
    for (size_t b = 0; b < blocks; ++b) {
        size_t end = items.size() * (b + 1) / blocks;
        put_block(out, items.data() + done, end - done, m);
        done = end;
    }
}

// ---- Greedy and lazy parse -------------------------------------------------

// Whether a match is worth more than its bytes as literals: a short match
// far back costs more bits than it saves.
inline bool worth_it(const Match& match)
{
    return match.length > 3 || match.offset <= 2048;
}

void parse_greedy_or_lazy(const uint8_t* data, size_t history, size_t end, const Method& m,
                          const LevelParams& level, std::vector<Item>* items)
{
    HashChains finder(data, end, m.max_offset);
    size_t begin = history > m.max_offset ? history - m.max_offset : 0;
    for (size_t pos = begin; pos < history && pos + MIN_MATCH <= end; ++pos)
        finder.skip(pos);

    auto find = [&](size_t pos) {
        if (pos + MIN_MATCH > end)
            return Match{0, 0};
        unsigned max_length = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, end - pos));
        Match match = finder.find(pos, max_length, level.nice, level.depth);
        if (match.length != 0 && !worth_it(match))
            match.length = 0;
        return match;
    };

    size_t pos = history;
    while (pos < end) {
        Match match = find(pos);
        if (match.length == 0) {
            items->push_back({data[pos], 0});
            ++pos;
            continue;
        }
        if (level.parse == LAZY) {
            // Put the match off while the next position has a longer one.
            while (match.length < level.nice) {
                Match next = find(pos + 1);
                if (next.length <= match.length)
                    break;
                items->push_back({data[pos], 0});
                ++pos;
                match = next;
            }
        }
        items->push_back({static_cast<uint16_t>(match.length + LENGTH_BASE),
                          static_cast<uint16_t>(match.offset - 1)});
        // The lazy look at pos + 1 has added it already.
        size_t added = level.parse == LAZY ? pos + 2 : pos + 1;
        size_t match_end = pos + match.length;
        if (match.length <= level.insert_limit) {
            for (size_t p = added; p < match_end && p + MIN_MATCH <= end; ++p)
                finder.skip(p);
        }
        pos = match_end;
    }
}

// ---- Near-optimal parse ------------------------------------------------------

enum : size_t { CHUNK_SIZE = 128 * 1024 };

// Bit prices of symbols and distance codes (distance codes include their
// further bits).
struct Prices {
    uint32_t symbol[SYMBOLS];
    uint32_t distance[MAX_DISTANCE_CODES];
};

void default_prices(const Method& m, Prices* p)
{
    for (unsigned s = 0; s < 256; ++s)
        p->symbol[s] = 8;
    for (unsigned s = 256; s < SYMBOLS; ++s)
        p->symbol[s] = s < 256 + 16 ? 7 + (s - 256) / 4 : 12;
    for (unsigned c = 0; c < m.distance_codes; ++c)
        p->distance[c] = 4 + (c > 1 ? c - 1 : 0);
}

void prices_from(const BlockCodes& codes, const Method& m, Prices* p)
{
    for (unsigned s = 0; s < SYMBOLS; ++s) {
        unsigned length = codes.one_symbol ? (s == codes.single_symbol ? 0 : 12) : codes.symbol_lengths[s];
        p->symbol[s] = length != 0 || codes.one_symbol ? length : (s < 256 ? 12 : 14);
    }
    for (unsigned c = 0; c < m.distance_codes; ++c) {
        unsigned length = codes.one_distance ? (c == codes.single_distance ? 0 : 6) : codes.distance_lengths[c];
        if (length == 0 && !codes.one_distance)
            length = 8;
        p->distance[c] = length + (c > 1 ? c - 1 : 0);
    }
}

class OptimalParser {
public:
    OptimalParser(const uint8_t* data, size_t history, size_t end, const Method& m, const LevelParams& level)
        : data_(data), end_(end), method_(m), level_(level), finder_(data, end, m.max_offset)
    {
        size_t begin = history > m.max_offset ? history - m.max_offset : 0;
        for (size_t pos = begin; pos < history && pos + MIN_MATCH <= end; ++pos)
            finder_.skip(pos, max_length(pos), level.nice, level.depth);
        default_prices(m, &prices_);
    }

    // Parses data[start, start + size) into items.
    void parse_chunk(size_t start, size_t size, std::vector<Item>* items)
    {
        collect_matches(start, size);
        std::vector<Item> chosen;
        for (unsigned pass = 0; pass < level_.passes; ++pass) {
            choose(start, size, &chosen);
            BlockCodes codes;
            block_codes(chosen, &codes);
            prices_from(codes, method_, &prices_);
        }
        items->insert(items->end(), chosen.begin(), chosen.end());
    }

private:
    unsigned max_length(size_t pos) const { return static_cast<unsigned>(std::min<size_t>(MAX_MATCH, end_ - pos)); }

    // Every position's matches, lengths increasing; inside a match of the
    // nice length or longer positions are only added to the finder.
    void collect_matches(size_t start, size_t size)
    {
        first_.assign(size + 1, 0);
        matches_.clear();
        Match found[MAX_MATCH];
        for (size_t i = 0; i < size; ++i) {
            size_t pos = start + i;
            first_[i] = static_cast<uint32_t>(matches_.size());
            if (pos + MIN_MATCH > end_)
                continue;
            unsigned limit = static_cast<unsigned>(std::min<size_t>(max_length(pos), size - i));
            if (limit < MIN_MATCH) {
                finder_.skip(pos, max_length(pos), level_.nice, level_.depth);
                continue;
            }
            unsigned count = finder_.find(pos, max_length(pos), level_.nice, level_.depth, found);
            unsigned longest = 0;
            for (unsigned j = 0; j < count; ++j) {
                Match match = found[j];
                match.length = std::min(match.length, limit);
                if (match.length > longest) {
                    matches_.push_back(match);
                    longest = match.length;
                }
            }
            if (longest >= level_.nice) {
                for (size_t k = 1; k < longest && i + 1 < size; ++k) {
                    ++i;
                    first_[i] = static_cast<uint32_t>(matches_.size());
                    if (start + i + MIN_MATCH <= end_)
                        finder_.skip(start + i, max_length(start + i), level_.nice, level_.depth);
                }
            }
        }
        first_[size] = static_cast<uint32_t>(matches_.size());
    }

    // The cheapest path through the chunk at the current prices.
    void choose(size_t start, size_t size, std::vector<Item>* chosen)
    {
        cost_.assign(size + 1, UINT32_MAX);
        from_.assign(size + 1, Item{0, 0});
        cost_[0] = 0;
        for (size_t i = 0; i < size; ++i) {
            uint32_t here = cost_[i];
            uint8_t literal = data_[start + i];
            uint32_t c = here + prices_.symbol[literal];
            if (c < cost_[i + 1]) {
                cost_[i + 1] = c;
                from_[i + 1] = {literal, 0};
            }
            unsigned length = MIN_MATCH;
            for (uint32_t j = first_[i]; j < first_[i + 1]; ++j) {
                const Match& match = matches_[j];
                unsigned d = match.offset - 1;
                uint32_t base = here + prices_.distance[distance_code(d)];
                for (; length <= match.length; ++length) {
                    uint32_t total = base + prices_.symbol[length + LENGTH_BASE];
                    if (total < cost_[i + length]) {
                        cost_[i + length] = total;
                        from_[i + length] = {static_cast<uint16_t>(length + LENGTH_BASE), static_cast<uint16_t>(d)};
                    }
                }
            }
        }
        chosen->clear();
        for (size_t i = size; i > 0;) {
            Item item = from_[i];
            chosen->push_back(item);
            i -= item.symbol < 256 ? 1 : item.symbol - LENGTH_BASE;
        }
        std::reverse(chosen->begin(), chosen->end());
    }

    void block_codes(const std::vector<Item>& items, BlockCodes* codes) const
    {
        uint32_t symbol_freqs[SYMBOLS] = {};
        uint32_t distance_freqs[MAX_DISTANCE_CODES] = {};
        for (const Item& item : items) {
            ++symbol_freqs[item.symbol];
            if (item.symbol >= 256)
                ++distance_freqs[distance_code(item.distance)];
        }
        build_block_codes(symbol_freqs, distance_freqs, method_, codes);
    }

    const uint8_t* data_;
    size_t end_;
    Method method_;
    LevelParams level_;
    BinaryTrees finder_;
    Prices prices_;
    std::vector<uint32_t> first_;
    std::vector<Match> matches_;
    std::vector<uint32_t> cost_;
    std::vector<Item> from_;
};

}  // namespace

size_t piece_history(int dictionary_bits)
{
    return (size_t{1} << dictionary_bits) - 1;
}

PieceBits encode_piece(const uint8_t* data, size_t history, size_t size, int dictionary_bits, int level_number)
{
    const Method m = method_of(dictionary_bits);
    const LevelParams& level = LEVELS[std::clamp(level_number, int{MIN_LEVEL}, int{MAX_LEVEL})];
    const size_t end = history + size;
    BitWriter out;
    std::vector<Item> items;
    if (level.parse == OPTIMAL) {
        OptimalParser parser(data, history, end, m, level);
        for (size_t start = history; start < end; start += CHUNK_SIZE) {
            items.clear();
            parser.parse_chunk(start, std::min<size_t>(CHUNK_SIZE, end - start), &items);
            put_blocks(&out, items, MAX_BLOCK_SYMBOLS, m);
        }
    } else {
        parse_greedy_or_lazy(data, history, end, m, level, &items);
        put_blocks(&out, items, level.block_symbols, m);
    }
    PieceBits piece;
    piece.bits = out.bit_count();
    piece.bytes = out.finish();
    return piece;
}

std::vector<uint8_t> encode_buffer(const uint8_t* data, size_t size, int dictionary_bits, int level)
{
    BitWriter stream;
    const size_t history = piece_history(dictionary_bits);
    for (size_t start = 0; start < size; start += PIECE_SIZE) {
        size_t back = std::min(start, history);
        join_piece(&stream, encode_piece(data + start - back, back, std::min<size_t>(PIECE_SIZE, size - start),
                                         dictionary_bits, level));
    }
    return stream.finish();
}

}  // namespace encode
