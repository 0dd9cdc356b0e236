// Canonical prefix codes decoded through a direct table, with a tree of
// two-way nodes for the codes longer than the table's index.
//
// One set of tables serves every method that sends its codes as lengths:
// the literal/length code in symbol_table (12-bit index), the code-length
// and distance codes in small_table (8-bit index). Table and child entries
// below a table's symbol count are symbols; the others are tree nodes,
// numbered from the symbol count up. The symbol table's nodes and the
// small table's never meet, so one pair of child arrays serves both.
#pragma once

#include <stdint.h>

#include "decode/bit_reader.h"

enum {
    SYMBOL_TABLE_BITS = 12,
    SMALL_TABLE_BITS = 8,
    MAX_SYMBOLS = 510,
    MAX_CODE_LENGTH = 16,
    CHILD_SLOTS = 2 * MAX_SYMBOLS - 1,
};

extern uint8_t symbol_lengths[MAX_SYMBOLS];
extern uint16_t symbol_table[1 << SYMBOL_TABLE_BITS];
extern uint8_t small_lengths[128];
extern uint16_t small_table[1 << SMALL_TABLE_BITS];
extern uint16_t zero_child[CHILD_SLOTS];
extern uint16_t one_child[CHILD_SLOTS];

// Builds the table for the n code lengths (n is 1 to 510, table_bits 12
// for symbol_table and 8 for small_table). Codes of equal length follow in
// increasing symbol order, shorter codes first. An incomplete code is
// accepted: what no code reaches reads as symbol 0. Lengths that cannot be
// a prefix code at all (above 16, or more codes than the code space holds)
// come only from damaged data: then the table is left reading symbol 0 at
// no cost in bits, and the result is false. With `packed` the table is
// built in the packed form (below) instead.
bool build_decode_table(int n, uint8_t* lengths, int table_bits, uint16_t* table, bool packed = false);

// The direct tables of -lh4- to -lh7-, in the packed form: each entry that
// is a symbol also carries the symbol's code length, as
// length << PACKED_LENGTH_SHIFT | symbol, so that a look-up needs no
// second load; node entries are as in the plain form (all below 1024).
// Only these are built for those methods; the plain symbol_table and
// small_table serve -lh1- and -lh3-.
enum { PACKED_LENGTH_SHIFT = 10, PACKED_VALUE_MASK = (1 << PACKED_LENGTH_SHIFT) - 1 };
extern uint16_t packed_symbol_table[1 << SYMBOL_TABLE_BITS];
extern uint16_t packed_small_table[1 << SMALL_TABLE_BITS];

// Fills a table, plain or packed, so that every look-up yields `symbol`
// and costs no bits (the two forms are the same then).
void fill_single_symbol(int n, uint8_t* lengths, int table_bits, uint16_t* table, uint16_t symbol);

// From tree node x, found in a table entry, follows the bits after the
// entry's index down to a symbol; nothing is consumed. Over any table the
// builder leaves, the walk ends: every node's children are symbols or
// nodes created after it.
template <unsigned TableBits>
inline unsigned walk_tree(const BitReader& r, unsigned x, unsigned n)
{
    BitBuffer probe = r.bits << TableBits;
    do {
        x = top_bit(probe) ? one_child[x] : zero_child[x];
        probe <<= 1;
    } while (x >= n);
    return x;
}

// Decodes one code with a table built above. `r` must hold at least 16
// fetched bits; exactly the code's length is consumed.
template <unsigned TableBits>
inline unsigned decode_with_table(BitReader& r, const uint16_t* table, const uint8_t* lengths, unsigned n)
{
    unsigned x = table[peek_bits(r, TableBits)];
    if (x >= n)
        x = walk_tree<TableBits>(r, x, n);
    consume_bits(r, lengths[x]);
    return x;
}

// The same with a packed table.
template <unsigned TableBits>
inline unsigned decode_with_packed_table(BitReader& r, const uint16_t* packed, const uint8_t* lengths, unsigned n)
{
    unsigned entry = packed[peek_bits(r, TableBits)];
    unsigned x = entry & PACKED_VALUE_MASK;
    if (x < n) {
        consume_bits(r, entry >> PACKED_LENGTH_SHIFT);
        return x;
    }
    x = walk_tree<TableBits>(r, x, n);
    consume_bits(r, lengths[x]);
    return x;
}
