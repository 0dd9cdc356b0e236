// Methods -lh4- to -lh7-: block headers and the routines of the method
// table. The block header is read through the process-wide bit reader; it
// comes once per few thousand symbols. The symbols of a real extraction are
// decoded in static_run_loop (static_loop.cpp).
#include "decode/static_huffman.h"

#include "decode/frame.h"
#include "decode/huffman_table.h"

uint16_t block_symbols_left;
int distance_code_count;
int distance_count_bits;

namespace {

enum { CODE_LENGTH_CODES = 19 };

bool damaged()
{
    entry_error = true;
    return false;
}

// A code from the process-wide reader, which is then topped up again.
template <unsigned TableBits>
unsigned decode_code(const uint16_t* table, const uint8_t* lengths, unsigned n)
{
    unsigned code = decode_with_packed_table<TableBits>(bit_reader, table, lengths, n);
    drop_bits(0);
    return code;
}

}  // namespace

bool read_block_header()
{
    block_symbols_left = take_bits(16);
    return read_small_code_lengths(CODE_LENGTH_CODES, 5, 3) && read_symbol_code_lengths() &&
           read_small_code_lengths(distance_code_count, distance_count_bits, NO_ZERO_RUN);
}

bool read_small_code_lengths(int n, int count_bits, int zero_run_after)
{
    int k = take_bits(count_bits);
    if (k == 0) {
        unsigned v = take_bits(count_bits);
        if (v >= static_cast<unsigned>(n)) {
            fill_single_symbol(n, small_lengths, SMALL_TABLE_BITS, packed_small_table, 0);
            return damaged();
        }
        fill_single_symbol(n, small_lengths, SMALL_TABLE_BITS, packed_small_table, static_cast<uint16_t>(v));
        return true;
    }
    // k is below 32, and a zero run adds at most 3: small_lengths holds
    // them all, though the build looks at the first n only.
    int i = 0;
    while (i < k) {
        // 0 to 6 in three bits; 7 and up as 111 followed by one 1 bit for
        // each further step and a closing 0, all within the window.
        unsigned window = bit_window();
        unsigned length = window >> 13;
        if (length == 7) {
            for (unsigned bit = 1u << 12; bit != 0 && (window & bit) != 0; bit >>= 1)
                ++length;
        }
        drop_bits(length < 7 ? 3 : length - 3);
        small_lengths[i++] = static_cast<uint8_t>(length);
        if (i == zero_run_after) {
            for (unsigned z = take_bits(2); z != 0; --z)
                small_lengths[i++] = 0;
        }
    }
    for (; i < n; ++i)
        small_lengths[i] = 0;
    return build_decode_table(n, small_lengths, SMALL_TABLE_BITS, packed_small_table, true) || damaged();
}

bool read_symbol_code_lengths()
{
    unsigned k = take_bits(9);
    if (k == 0) {
        unsigned v = take_bits(9);
        if (v >= MAX_SYMBOLS) {
            fill_single_symbol(MAX_SYMBOLS, symbol_lengths, SYMBOL_TABLE_BITS, packed_symbol_table, 0);
            return damaged();
        }
        fill_single_symbol(MAX_SYMBOLS, symbol_lengths, SYMBOL_TABLE_BITS, packed_symbol_table, static_cast<uint16_t>(v));
        return true;
    }
    // A damaged count or zero run may reach past the 510 symbols: what
    // lies beyond is read and dropped.
    unsigned i = 0;
    while (i < k) {
        unsigned c = decode_code<SMALL_TABLE_BITS>(packed_small_table, small_lengths, CODE_LENGTH_CODES);
        unsigned zeros;
        if (c == 0) {
            zeros = 1;
        } else if (c == 1) {
            zeros = take_bits(4) + 3;
        } else if (c == 2) {
            zeros = take_bits(9) + 20;
        } else {
            if (i < MAX_SYMBOLS)
                symbol_lengths[i] = static_cast<uint8_t>(c - 2);
            ++i;
            continue;
        }
        for (; zeros != 0; --zeros, ++i)
            if (i < MAX_SYMBOLS)
                symbol_lengths[i] = 0;
    }
    for (; i < MAX_SYMBOLS; ++i)
        symbol_lengths[i] = 0;
    return build_decode_table(MAX_SYMBOLS, symbol_lengths, SYMBOL_TABLE_BITS, packed_symbol_table, true) ||
           damaged();
}

void static_start_method()
{
    if (dictionary_bits <= 14) {
        distance_code_count = 14;
        distance_count_bits = 4;
    } else {
        distance_count_bits = 5;
        distance_code_count = dictionary_bits == 16 ? 17 : 16;
    }
    init_bit_reader();
    block_symbols_left = 0;
}

uint16_t static_read_symbol()
{
    if (block_symbols_left == 0)
        read_block_header();  // a damaged header sets entry_error
    --block_symbols_left;
    return static_cast<uint16_t>(decode_code<SYMBOL_TABLE_BITS>(packed_symbol_table, symbol_lengths, MAX_SYMBOLS));
}

uint16_t static_read_distance()
{
    unsigned c = decode_code<SMALL_TABLE_BITS>(packed_small_table, small_lengths, static_cast<unsigned>(distance_code_count));
    if (c <= 1)
        return static_cast<uint16_t>(c);
    return static_cast<uint16_t>((1u << (c - 1)) + take_bits(c - 1));
}
