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
    unsigned split_step;     // blocks are cut at multiples of this many symbols
                             // (greedy: every so many, without looking)
    unsigned passes;         // optimal parse: passes over each chunk
    unsigned block_passes;   // optimal parse: passes over each block
};

const LevelParams LEVELS[MAX_LEVEL + 1] = {
    {},
    /* 1 */ {GREEDY, 1, 32, 8, 16384, 0, 0},
    /* 2 */ {GREEDY, 4, 64, 16, 16384, 0, 0},
    /* 3 */ {GREEDY, 12, 128, MAX_MATCH, 8192, 0, 0},
    /* 4 */ {LAZY, 8, 64, MAX_MATCH, 8192, 0, 0},
    /* 5 */ {LAZY, 24, 128, MAX_MATCH, 4096, 0, 0},
    /* 6 */ {LAZY, 128, MAX_MATCH, MAX_MATCH, 4096, 0, 0},
    /* 7 */ {LAZY, 512, MAX_MATCH, MAX_MATCH, 2048, 0, 0},
    /* 8 */ {OPTIMAL, 32, 128, MAX_MATCH, 2048, 2, 1},
    /* 9 */ {OPTIMAL, 128, MAX_MATCH, MAX_MATCH, 1024, 3, 2},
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

inline size_t item_length(const Item& item)
{
    return item.symbol < 256 ? 1 : item.symbol - LENGTH_BASE;
}

inline size_t input_length(const std::vector<Item>& items)
{
    size_t length = 0;
    for (const Item& item : items)
        length += item_length(item);
    return length;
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
// the count (at least min_count: trailing zero lengths may be sent), then
// each length in three bits, or from 7 up as 111, one 1
// bit per further step and a closing 0. After the third length of the
// code-length code, two bits skip up to three zero lengths.
void put_small_lengths(BitWriter* out, const uint8_t* lengths, unsigned n, unsigned count_bits,
                       unsigned zero_run_after, unsigned min_count)
{
    unsigned k = n;
    while (k > min_count && lengths[k - 1] == 0)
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

// A block header may be sent longer than it needs to be, with the same
// meaning: see padded_header.
struct HeaderForm {
    bool full_unused_code = false;  // a one-symbol block: its unused code-length code as a code
    unsigned token_count = 0;       // at least this many code-length code lengths
    unsigned distance_count = 0;    // at least this many distance code lengths
};

void put_block_header(BitWriter* out, unsigned symbol_count, const BlockCodes& codes, const Method& m,
                      const HeaderForm& form = {})
{
    out->put(symbol_count, 16);
    if (codes.one_symbol) {
        // Every symbol of the block is this one and costs no bits; the
        // code-length code is not used, but comes first all the same.
        if (form.full_unused_code) {
            static const uint8_t two_codes[CODE_LENGTH_CODES] = {1, 1};
            put_small_lengths(out, two_codes, CODE_LENGTH_CODES, 5, 3, 0);
        } else {
            out->put(0, 5);
            out->put(0, 5);
        }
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
            put_small_lengths(out, token_lengths, CODE_LENGTH_CODES, 5, 3, form.token_count);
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
        put_small_lengths(out, codes.distance_lengths, m.distance_codes, m.count_bits, 0, form.distance_count);
    }
}

// Symbol and distance-code counts of a run of items.
struct Frequencies {
    uint32_t symbol[SYMBOLS] = {};
    uint32_t distance[MAX_DISTANCE_CODES] = {};

    void add(const Item* items, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            ++symbol[items[i].symbol];
            if (items[i].symbol >= 256)
                ++distance[distance_code(items[i].distance)];
        }
    }
};

// A form of the block's header whose length differs from the plain one by
// a number of bits that is not a multiple of 8; false when there is none.
// Some readers lose the last codes of an entry whose packed data ends on a
// byte boundary (they fetch the next byte as soon as the last one is used
// up, and take the end of the data for damage), and some take any byte
// after the last code for damage: the last block of an entry is sent in
// such a form when the plain one would end on a byte boundary.
bool padded_header(const BlockCodes& codes, const Method& m, HeaderForm* form)
{
    BitWriter plain;
    put_block_header(&plain, 1, codes, m);
    auto differs = [&](const HeaderForm& f) {
        BitWriter trial;
        put_block_header(&trial, 1, codes, m, f);
        return (trial.bit_count() - plain.bit_count()) % 8 != 0;
    };
    // Longest first: sending every length of a code changes the size the
    // most, so the first trial is nearly always the one.
    std::vector<HeaderForm> forms;
    if (codes.one_symbol)
        forms.push_back({true, 0, 0});
    for (unsigned k = CODE_LENGTH_CODES; k > 0 && !codes.one_symbol; --k)
        forms.push_back({false, k, 0});
    for (unsigned k = m.distance_codes; k > 0 && !codes.one_distance; --k)
        forms.push_back({false, 0, k});
    for (const HeaderForm& f : forms) {
        if (differs(f)) {
            *form = f;
            return true;
        }
    }
    return false;
}

// A block's symbols with its codes: each symbol's code, and behind a match
// its distance code and the distance's further bits. A code of one symbol
// costs no bits.
void put_symbols(BitWriter* out, const Item* items, size_t count, const BlockCodes& codes)
{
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

// The blocks of a piece, each with codes from its own frequencies; for the
// last one also a header of another length (see padded_header), with
// where the plain header begins and ends.
class BlockWriter {
public:
    explicit BlockWriter(const Method& m) : method_(m) {}

    void put(const Item* items, size_t count)
    {
        Frequencies f;
        f.add(items, count);
        build_block_codes(f.symbol, f.distance, method_, &codes_);
        last_count_ = static_cast<unsigned>(count);
        last_at_ = out_.bit_count();
        put_block_header(&out_, last_count_, codes_, method_);
        last_symbols_at_ = out_.bit_count();
        put_symbols(&out_, items, count, codes_);
    }

    // Cuts the items into blocks of at most `block_symbols` symbols, of
    // equal sizes.
    void put_even(const std::vector<Item>& items, unsigned block_symbols)
    {
        size_t blocks = (items.size() + block_symbols - 1) / block_symbols;
        size_t done = 0;
        for (size_t b = 0; b < blocks; ++b) {
            size_t end = items.size() * (b + 1) / blocks;
            put(items.data() + done, end - done);
            done = end;
        }
    }

    PieceBits finish()
    {
        PieceBits piece;
        piece.bits = out_.bit_count();
        piece.bytes = out_.finish();
        HeaderForm form;
        if (last_count_ != 0 && padded_header(codes_, method_, &form)) {
            BitWriter header;
            put_block_header(&header, last_count_, codes_, method_, form);
            piece.last_block_at = last_at_;
            piece.last_symbols_at = last_symbols_at_;
            piece.padded_header_bits = header.bit_count();
            piece.padded_header = header.finish();
        }
        return piece;
    }

private:
    Method method_;
    BitWriter out_;
    BlockCodes codes_;  // of the last block
    unsigned last_count_ = 0;
    uint64_t last_at_ = 0;
    uint64_t last_symbols_at_ = 0;
};

// ---- Block boundaries ----------------------------------------------------------

// The exact size in bits of a block with these counts: header and symbols.
uint64_t block_bits(const Frequencies& f, const Method& m)
{
    BlockCodes codes;
    build_block_codes(f.symbol, f.distance, m, &codes);
    BitWriter header;
    put_block_header(&header, 1, codes, m);
    uint64_t bits = header.bit_count();
    if (!codes.one_symbol)
        for (unsigned s = 0; s < SYMBOLS; ++s)
            bits += uint64_t{f.symbol[s]} * codes.symbol_lengths[s];
    for (unsigned c = 0; c < m.distance_codes; ++c)
        bits += uint64_t{f.distance[c]} * ((codes.one_distance ? 0 : codes.distance_lengths[c]) + (c > 1 ? c - 1 : 0));
    return bits;
}

// Where blocks begin (item indexes, the first 0) and end (the last the item
// count), cut only at multiples of `step` items and at most
// MAX_BLOCK_SYMBOLS apart. Exhaustive: the cheapest of all such cuts (a
// shortest path over the possible cuts). Otherwise from left to right: a
// step joins the current block while that costs less than a block of its
// own.
std::vector<size_t> split_blocks(const std::vector<Item>& items, size_t step, bool exhaustive, const Method& m)
{
    const size_t n = items.size();
    std::vector<size_t> cuts;
    for (size_t i = 0; i < n; i += step)
        cuts.push_back(i);
    cuts.push_back(n);
    const size_t k = cuts.size() - 1;
    std::vector<Frequencies> counted(k);  // of each step alone
    for (size_t j = 0; j < k; ++j)
        counted[j].add(items.data() + cuts[j], cuts[j + 1] - cuts[j]);
    auto merged = [&](size_t a, size_t b) {  // steps a to b - 1
        Frequencies f;
        for (size_t j = a; j < b; ++j) {
            for (unsigned s = 0; s < SYMBOLS; ++s)
                f.symbol[s] += counted[j].symbol[s];
            for (unsigned c = 0; c < MAX_DISTANCE_CODES; ++c)
                f.distance[c] += counted[j].distance[c];
        }
        return f;
    };

    std::vector<size_t> bounds = {0};
    if (!exhaustive) {
        size_t begin = 0;
        uint64_t bits = k ? block_bits(counted[0], m) : 0;
        for (size_t j = 1; j < k; ++j) {
            uint64_t alone = block_bits(counted[j], m);
            uint64_t joined = cuts[j + 1] - cuts[begin] <= MAX_BLOCK_SYMBOLS ? block_bits(merged(begin, j + 1), m)
                                                                              : UINT64_MAX;
            if (joined <= bits + alone) {
                bits = joined;
            } else {
                bounds.push_back(cuts[j]);
                begin = j;
                bits = alone;
            }
        }
    } else {
        std::vector<uint64_t> best(k + 1, UINT64_MAX);
        std::vector<size_t> from(k + 1, 0);
        best[0] = 0;
        for (size_t b = 1; b <= k; ++b) {
            Frequencies f;
            for (size_t a = b; a-- > 0;) {
                if (cuts[b] - cuts[a] > MAX_BLOCK_SYMBOLS)
                    break;
                for (unsigned s = 0; s < SYMBOLS; ++s)
                    f.symbol[s] += counted[a].symbol[s];
                for (unsigned c = 0; c < MAX_DISTANCE_CODES; ++c)
                    f.distance[c] += counted[a].distance[c];
                uint64_t bits = best[a] + block_bits(f, m);
                if (bits < best[b]) {
                    best[b] = bits;
                    from[b] = a;
                }
            }
        }
        std::vector<size_t> reversed;
        for (size_t b = k; b > 0; b = from[b])
            reversed.push_back(cuts[from[b]]);
        bounds.assign(reversed.rbegin(), reversed.rend());
    }
    bounds.push_back(n);
    return bounds;
}

// ---- Prices ------------------------------------------------------------------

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

// ---- Greedy and lazy parse -------------------------------------------------

// Whether a match is worth more than its bytes as literals: a short match
// far back costs more bits than it saves. The fast levels decide by length
// and distance alone.
inline bool worth_it(const Match& match)
{
    return match.length > 3 || match.offset <= 2048;
}

// The lazy levels price matches with the codes of the symbols chosen just
// before (the last REPRICE_SYMBOLS of them, counted again every so often):
// a match is taken when it costs fewer bits than its bytes as literals, and
// put off when the match at the next position saves more.
class LazyPricing {
public:
    LazyPricing(const uint8_t* data, const Method& m) : data_(data), method_(m) { default_prices(m, &prices_); }

    // Of the matches at pos (lengths increasing), the one that saves the
    // most bits against literals, with its saving; length 0 when none saves
    // any. A shorter match nearer by may cost less than a longer one far
    // back.
    Match best(size_t pos, const Match* found, unsigned count, int* saving) const
    {
        Match best = {0, 0};
        *saving = 0;
        int literals = 0;
        unsigned priced = 0;  // literals holds the price of this many bytes
        for (unsigned i = 0; i < count; ++i) {
            for (; priced < found[i].length; ++priced)
                literals += static_cast<int>(prices_.symbol[data_[pos + priced]]);
            int s = literals - static_cast<int>(prices_.symbol[found[i].length + LENGTH_BASE] +
                                                prices_.distance[distance_code(found[i].offset - 1)]);
            if (s > *saving) {
                best = found[i];
                *saving = s;
            }
        }
        return best;
    }

    // Counts the items chosen; every REPRICE_SYMBOLS the prices follow them.
    void chosen(const std::vector<Item>& items)
    {
        if (items.size() < counted_ + REPRICE_SYMBOLS)
            return;
        Frequencies f;
        f.add(items.data() + counted_, items.size() - counted_);
        BlockCodes codes;
        build_block_codes(f.symbol, f.distance, method_, &codes);
        prices_from(codes, method_, &prices_);
        counted_ = items.size();
    }

private:
    enum { REPRICE_SYMBOLS = 8192 };
    const uint8_t* data_;
    Method method_;
    Prices prices_;
    size_t counted_ = 0;
};

enum { GOOD_LENGTH = 32 };

void parse_greedy_or_lazy(const uint8_t* data, size_t history, size_t end, const Method& m,
                          const LevelParams& level, std::vector<Item>* items)
{
    HashChains finder(data, end, m.max_offset);
    size_t begin = history > m.max_offset ? history - m.max_offset : 0;
    for (size_t pos = begin; pos < history && pos + MIN_MATCH <= end; ++pos)
        finder.skip(pos);
    const bool lazy = level.parse == LAZY;
    LazyPricing pricing(data, m);

    size_t added = history;  // positions below it are in the finder
    // The match to take at pos (length 0: a literal) and, lazily, the bits
    // it saves.
    auto find = [&](size_t pos, int* saving, unsigned depth) {
        if (pos + MIN_MATCH > end)
            return Match{0, 0};
        added = pos + 1;
        unsigned max_length = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, end - pos));
        if (!lazy) {
            Match match = finder.find(pos, max_length, level.nice, depth);
            if (match.length != 0 && !worth_it(match))
                match.length = 0;
            return match;
        }
        Match found[MAX_MATCH];
        unsigned count = finder.find_all(pos, max_length, level.nice, depth, found);
        return pricing.best(pos, found, count, saving);
    };

    size_t pos = history;
    while (pos < end) {
        int saving = 0;
        Match match = find(pos, &saving, level.depth);
        if (match.length == 0) {
            items->push_back({data[pos], 0});
            ++pos;
            continue;
        }
        if (lazy) {
            // Put the match off while the one at the next position saves
            // more; behind a good match a shorter search will do.
            while (match.length < level.nice) {
                int next_saving = 0;
                Match next = find(pos + 1, &next_saving, match.length >= GOOD_LENGTH ? level.depth / 4 : level.depth);
                if (next.length == 0 || next_saving <= saving)
                    break;
                items->push_back({data[pos], 0});
                ++pos;
                match = next;
                saving = next_saving;
            }
            pricing.chosen(*items);
        }
        items->push_back({static_cast<uint16_t>(match.length + LENGTH_BASE),
                          static_cast<uint16_t>(match.offset - 1)});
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

    // Parses data[start, start + size) into blocks: a few passes over the
    // whole chunk, each priced with the codes of the one before; then the
    // cheapest cut into blocks, and each block chosen again with prices of
    // its own codes.
    void parse_chunk(size_t start, size_t size, BlockWriter* out)
    {
        collect_matches(start, size);
        std::vector<Item> chosen;
        for (unsigned pass = 0; pass < level_.passes; ++pass) {
            choose(start, 0, size, &chosen);
            reprice(chosen);
        }
        std::vector<size_t> bounds = split_blocks(chosen, level_.split_step, true, method_);
        size_t offset = 0;
        std::vector<Item> block;
        for (size_t b = 0; b + 1 < bounds.size(); ++b) {
            block.assign(chosen.begin() + bounds[b], chosen.begin() + bounds[b + 1]);
            size_t length = input_length(block);
            for (unsigned pass = 0; pass < level_.block_passes; ++pass) {
                reprice(block);
                choose(start, offset, length, &block);
            }
            out->put_even(block, MAX_BLOCK_SYMBOLS);
            offset += length;
        }
        reprice(chosen);  // the next chunk starts from this one's prices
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

    // The cheapest path through data[start + offset, + size) at the
    // current prices; matches end within it.
    void choose(size_t start, size_t offset, size_t size, std::vector<Item>* chosen)
    {
        cost_.assign(size + 1, UINT32_MAX);
        from_.resize(size + 1);
        cost_[0] = 0;
        const uint8_t* in = data_ + start + offset;
        for (size_t i = 0; i < size; ++i) {
            uint32_t here = cost_[i];
            uint8_t literal = in[i];
            uint32_t c = here + prices_.symbol[literal];
            if (c < cost_[i + 1]) {
                cost_[i + 1] = c;
                from_[i + 1] = {literal, 0};
            }
            unsigned length = MIN_MATCH;
            const unsigned limit = static_cast<unsigned>(std::min<size_t>(MAX_MATCH, size - i));
            for (uint32_t j = first_[offset + i]; j < first_[offset + i + 1] && length <= limit; ++j) {
                const Match& match = matches_[j];
                unsigned d = match.offset - 1;
                uint32_t base = here + prices_.distance[distance_code(d)];
                for (unsigned last = std::min(match.length, limit); length <= last; ++length) {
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
            i -= item_length(item);
        }
        std::reverse(chosen->begin(), chosen->end());
    }

    void reprice(const std::vector<Item>& items)
    {
        Frequencies f;
        f.add(items.data(), items.size());
        BlockCodes codes;
        build_block_codes(f.symbol, f.distance, method_, &codes);
        prices_from(codes, method_, &prices_);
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
    BlockWriter out(m);
    std::vector<Item> items;
    if (level.parse == OPTIMAL) {
        OptimalParser parser(data, history, end, m, level);
        for (size_t start = history; start < end; start += CHUNK_SIZE)
            parser.parse_chunk(start, std::min<size_t>(CHUNK_SIZE, end - start), &out);
    } else {
        items.reserve(size);
        parse_greedy_or_lazy(data, history, end, m, level, &items);
        if (level.parse == GREEDY) {
            out.put_even(items, level.split_step);
        } else {
            std::vector<size_t> bounds = split_blocks(items, level.split_step, false, m);
            for (size_t b = 0; b + 1 < bounds.size(); ++b)
                out.put(items.data() + bounds[b], bounds[b + 1] - bounds[b]);
        }
    }
    return out.finish();
}

void join_piece(BitWriter* stream, const PieceBits& piece, bool last)
{
    if (last && (stream->bit_count() + piece.bits) % 8 == 0 && piece.padded_header_bits != 0) {
        stream->append(piece.bytes, 0, piece.last_block_at);
        stream->append(piece.padded_header, 0, piece.padded_header_bits);
        stream->append(piece.bytes, piece.last_symbols_at, piece.bits);
    } else {
        stream->append(piece.bytes, 0, piece.bits);
    }
}

std::vector<uint8_t> encode_buffer(const uint8_t* data, size_t size, int dictionary_bits, int level)
{
    BitWriter stream;
    const size_t history = piece_history(dictionary_bits);
    for (size_t start = 0; start < size; start += PIECE_SIZE) {
        size_t back = std::min(start, history);
        join_piece(&stream, encode_piece(data + start - back, back, std::min<size_t>(PIECE_SIZE, size - start),
                                         dictionary_bits, level),
                   start + PIECE_SIZE >= size);
    }
    return stream.finish();
}

}  // namespace encode
