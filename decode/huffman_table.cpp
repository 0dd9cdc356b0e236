// The canonical table builder.
#include "decode/huffman_table.h"

#include <string.h>

uint8_t symbol_lengths[MAX_SYMBOLS];
uint16_t symbol_table[1 << SYMBOL_TABLE_BITS];
uint8_t small_lengths[128];
uint16_t small_table[1 << SMALL_TABLE_BITS];
uint16_t zero_child[CHILD_SLOTS];
uint16_t one_child[CHILD_SLOTS];
uint16_t packed_symbol_table[1 << SYMBOL_TABLE_BITS];
uint16_t packed_small_table[1 << SMALL_TABLE_BITS];

namespace {

// The first node number that a table may not use: the symbol table's
// nodes run up to the end of the child arrays; the small table's (from at
// most 128 up) must stay below the symbol table's first node, 286 at the
// lowest (-lh3-), since both tables of a block live at the same time.
// A prefix code of n symbols needs fewer than n nodes.
unsigned node_limit(int table_bits)
{
    return table_bits == SYMBOL_TABLE_BITS ? CHILD_SLOTS : 286;
}

}  // namespace

void fill_single_symbol(int n, uint8_t* lengths, int table_bits, uint16_t* table, uint16_t symbol)
{
    memset(lengths, 0, static_cast<size_t>(n));
    for (unsigned i = 0; i < 1u << table_bits; ++i)
        table[i] = symbol;  // length 0 beside the symbol in the packed form
}

bool build_decode_table(int n, uint8_t* lengths, int table_bits, uint16_t* table, bool packed)
{
    const unsigned table_size = 1u << table_bits;
    unsigned count[MAX_CODE_LENGTH + 1] = {};
    uint32_t space = 0;  // of the 2^16 codes of 16 bits, how many are taken
    for (int s = 0; s < n; ++s) {
        unsigned length = lengths[s];
        if (length > MAX_CODE_LENGTH)
            return fill_single_symbol(n, lengths, table_bits, table, 0), false;
        ++count[length];
        if (length != 0)
            space += 1u << (MAX_CODE_LENGTH - length);
    }
    if (space > 1u << MAX_CODE_LENGTH)
        return fill_single_symbol(n, lengths, table_bits, table, 0), false;

    // start[L]: the first code of length L, left-aligned in 16 bits;
    // weight[L]: how many of those 16-bit codes one code of length L covers.
    // For lengths up to table_bits both count table entries instead.
    const unsigned shift = MAX_CODE_LENGTH - table_bits;
    uint32_t start[MAX_CODE_LENGTH + 2];
    uint32_t weight[MAX_CODE_LENGTH + 1];
    uint32_t next_code = 0;
    for (unsigned length = 1; length <= MAX_CODE_LENGTH; ++length) {
        start[length] = next_code;
        weight[length] = 1u << (MAX_CODE_LENGTH - length);
        next_code += count[length] * weight[length];
    }
    for (unsigned length = 1; length <= static_cast<unsigned>(table_bits); ++length) {
        start[length] >>= shift;
        weight[length] >>= shift;
    }
    // Entries that no code covers read as symbol 0: those past the short
    // codes (the codes cannot overlap, the space was checked). The long
    // codes hang their trees there too, from cleared entries.
    const uint32_t first_long = start[table_bits + 1] >> shift;
    for (uint32_t i = first_long; i < table_size; ++i)
        table[i] = 0;

    const unsigned limit = node_limit(table_bits);
    unsigned next_node = static_cast<unsigned>(n);
    for (int s = 0; s < n; ++s) {
        unsigned length = lengths[s];
        if (length == 0)
            continue;
        uint32_t code = start[length];
        uint32_t next = code + weight[length];
        if (length <= static_cast<unsigned>(table_bits)) {
            uint16_t entry = static_cast<uint16_t>(packed ? length << PACKED_LENGTH_SHIFT | s : s);
            for (uint32_t i = code; i < next; ++i)
                table[i] = entry;
        } else {
            // The short codes lie below first_long, so the entries here
            // are nodes or cleared, in either form.
            // Below the table entry, one node per further bit.
            uint16_t* slot = &table[code >> shift];
            unsigned bits = code << table_bits;
            for (unsigned i = table_bits; i < length; ++i) {
                if (*slot != 0 && *slot < static_cast<unsigned>(n))
                    return fill_single_symbol(n, lengths, table_bits, table, 0), false;  // not a prefix code
                if (*slot == 0) {
                    if (next_node >= limit)
                        return fill_single_symbol(n, lengths, table_bits, table, 0), false;
                    zero_child[next_node] = one_child[next_node] = 0;
                    *slot = static_cast<uint16_t>(next_node++);
                }
                slot = (bits & 0x8000) ? &one_child[*slot] : &zero_child[*slot];
                bits <<= 1;
            }
            *slot = static_cast<uint16_t>(s);
        }
        start[length] = next;
    }
    if (packed) {
        // Where no code reaches, symbol 0 with its length.
        for (uint32_t i = first_long; i < table_size; ++i)
            if (table[i] == 0)
                table[i] = static_cast<uint16_t>(lengths[0] << PACKED_LENGTH_SHIFT);
    }
    return true;
}
