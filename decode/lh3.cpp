// Method -lh3-: static Huffman codes sent in blocks.
//
// A block header is the 16-bit symbol count, the lengths of the 286
// literal/length codes (a flag bit each, then 4 bits for a present code),
// and either the lengths of the 128 distance codes (4 bits each) or a bit
// choosing the fixed distance code. Lengths 1, 1, 1 for the first three
// codes cannot belong to a prefix code; they announce a block that uses a
// single value, sent right after them, and no further lengths: a 9-bit
// symbol, or a 7-bit distance code (7 bits hold all 128 of them).
//
// Nothing here is trusted: a single value outside its alphabet, or lengths
// that are no prefix code, mark the entry damaged (entry_error) and leave
// the tables reading value 0, so no look-up ever leaves a table.
#include "decode/lh3_lz.h"

#include "decode/bit_reader.h"
#include "decode/distance_table.h"
#include "decode/frame.h"
#include "decode/huffman_table.h"

uint16_t lh3_symbols_left;

namespace {

enum { LH3_SYMBOLS = 286, LH3_ESCAPE = 285, LH3_DISTANCE_CODES = 128 };

void build_or_fail(int n, uint8_t* lengths, int table_bits, uint16_t* table)
{
    if (!build_decode_table(n, lengths, table_bits, table))
        entry_error = true;
}

// Reads n code lengths, each a flag bit and 4 bits (length + 1) when
// `flagged`, else 4 bits. When the first three are 1, reads the single
// value of value_bits bits instead, fills the table with it and returns
// true.
bool read_lengths(int n, uint8_t* lengths, bool flagged, int value_bits, int table_bits, uint16_t* table)
{
    for (int i = 0; i < n; ++i) {
        unsigned length = flagged ? (take_bits(1) ? take_bits(4) + 1u : 0u) : take_bits(4);
        lengths[i] = static_cast<uint8_t>(length);
        if (i == 2 && lengths[0] == 1 && lengths[1] == 1 && length == 1) {
            unsigned value = take_bits(value_bits);
            if (value >= static_cast<unsigned>(n)) {
                entry_error = true;  // outside the alphabet
                value = 0;
            }
            fill_single_symbol(n, lengths, table_bits, table, static_cast<uint16_t>(value));
            return true;
        }
    }
    return false;
}

}  // namespace

void lh3_start()
{
    init_bit_reader();
    table_distance_codes = LH3_DISTANCE_CODES;
    lh3_symbols_left = 0;
}

void lh3_read_symbol_lengths()
{
    if (!read_lengths(LH3_SYMBOLS, symbol_lengths, true, 9, SYMBOL_TABLE_BITS, symbol_table))
        build_or_fail(LH3_SYMBOLS, symbol_lengths, SYMBOL_TABLE_BITS, symbol_table);
}

bool lh3_read_distance_lengths()
{
    return read_lengths(LH3_DISTANCE_CODES, small_lengths, false, 7, SMALL_TABLE_BITS, small_table);
}

uint16_t lh3_read_symbol()
{
    if (lh3_symbols_left == 0) {
        lh3_symbols_left = take_bits(16);
        lh3_read_symbol_lengths();
        bool single = false;
        if (take_bits(1))
            single = lh3_read_distance_lengths();
        else
            fixed_distance_lengths(LH3_DISTANCE_LENGTHS);
        if (!single)
            build_or_fail(LH3_DISTANCE_CODES, small_lengths, SMALL_TABLE_BITS, small_table);
    }
    --lh3_symbols_left;  // a count of 0 gives 65536 symbols
    unsigned symbol = decode_with_table<SYMBOL_TABLE_BITS>(bit_reader, symbol_table, symbol_lengths, LH3_SYMBOLS);
    drop_bits(0);  // tops the reader up again
    if (symbol == LH3_ESCAPE)
        symbol += take_bits(8);
    return static_cast<uint16_t>(symbol);
}
