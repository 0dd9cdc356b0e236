// The dictionary loop of -lh4- to -lh7-, with the routines inlined and the
// bit reader held in registers. With a 64-bit buffer one refill per symbol
// covers the longest symbol code, distance code and further bits (16 + 16
// + 15 bits of the at least 56 fetched); a 32-bit buffer (24 bits at least)
// is refilled after the symbol and after the distance instead, and before
// the further bits when the distance code was long. Codes of up to 12
// (symbols) or 8 bits (distances) cost one table look-up.
#include "decode/dictionary_loop.h"
#include "decode/frame.h"
#include "decode/huffman_table.h"
#include "decode/static_huffman.h"

namespace {

// Room for a symbol, a distance code and its further bits after one refill.
const bool WIDE_BUFFER = REFILLED_BITS >= 16 + 16 + 15;

// The routines again, over a copy of the bit reader that lives in
// registers for the whole entry; it goes back to the process-wide reader
// only around a block header.
//
// The table entry of the next symbol is looked up as soon as the bits of
// the current item are consumed, before the refill: the refill only adds
// bits behind those already fetched, so the look-up need not wait for it.
// Budget: every item ends with a refill (56 bits or more); a symbol takes
// at most 16 of them, a distance code and its further bits at most 31, so
// 40 bits remain for the look-up after a literal, and after a distance the
// refill comes first. With a 32-bit buffer (24 bits or more) the refill
// comes before the look-up, before the distance code, and before its
// further bits only when too few are left. Near the end of the packed data fewer bits are
// fetched and zero bits stand behind them; a refill that finds more taken
// than there were ends the block at once (symbols_left 0), and the block
// check of the next symbol stops the entry. So running out of packed data
// costs the fast path nothing.
struct StaticHuffman {
    BitReader reader;
    unsigned entry;  // packed_symbol_table entry of the next symbol
    uint16_t symbols_left;
    unsigned distance_codes;

    void look_ahead() { entry = packed_symbol_table[peek_bits(reader, SYMBOL_TABLE_BITS)]; }

    void refill()
    {
        if (!refill_bits(reader))
            symbols_left = 0;  // bits taken beyond the packed data: stop
    }

    unsigned read_symbol(uint32_t, uint32_t)
    {
        if (symbols_left == 0) {
            if (entry_error)
                return SYMBOL_STOP;  // the packed data ran out
            bit_reader = reader;
            bool damaged = !read_block_header();
            reader = bit_reader;
            if (damaged || !refill_bits(reader))
                return SYMBOL_STOP;
            symbols_left = block_symbols_left;
            look_ahead();
        }
        --symbols_left;
        unsigned x = entry & PACKED_VALUE_MASK;
        if (x < MAX_SYMBOLS) {
            consume_bits(reader, entry >> PACKED_LENGTH_SHIFT);
        } else {
            x = walk_tree<SYMBOL_TABLE_BITS>(reader, x, MAX_SYMBOLS);
            consume_bits(reader, symbol_lengths[x]);
        }
        if (WIDE_BUFFER) {
            if (x <= 255) {
                look_ahead();
                refill();
            }
        } else {
            refill();
            if (x <= 255)
                look_ahead();
        }
        return x;
    }

    unsigned read_distance(uint32_t, uint32_t)
    {
        unsigned c = decode_with_packed_table<SMALL_TABLE_BITS>(reader, packed_small_table, small_lengths, distance_codes);
        unsigned distance = c;
        if (c > 1) {
            unsigned extra = c - 1;
            // With a 32-bit buffer the bits are there after a code from
            // the table (8 bits at most of the 24 or more fetched; at most
            // 15 further bits): only a longer code needs a refill.
            if (!WIDE_BUFFER && reader.count < extra)
                refill();
            distance = (1u << extra) + peek_bits(reader, extra);
            consume_bits(reader, extra);
        }
        refill();
        look_ahead();
        return distance;
    }
};

}  // namespace

int static_run_loop(uint32_t original_size, unsigned length_offset)
{
    StaticHuffman method = {bit_reader, 0, block_symbols_left, static_cast<unsigned>(distance_code_count)};
    refill_bits(method.reader);
    method.look_ahead();
    int result = run_dictionary_loop(method, original_size, length_offset);
    bit_reader = method.reader;
    block_symbols_left = method.symbols_left;
    return result;
}
