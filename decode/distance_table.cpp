#include "decode/distance_table.h"

#include "decode/bit_reader.h"
#include "decode/huffman_table.h"

uint32_t table_distance_codes;

// Complete prefix codes of 64 and 128 codes.
const FixedDistanceLengths LH1_DISTANCE_LENGTHS = {3, {1, 4, 12, 24, 48, 0}};
const FixedDistanceLengths LH3_DISTANCE_LENGTHS = {2, {1, 1, 3, 6, 13, 31, 78, 0}};

void fixed_distance_lengths(const FixedDistanceLengths& table)
{
    unsigned length = table.start;
    const uint8_t* step = table.steps;
    for (uint32_t code = 0; code < table_distance_codes; ++code) {
        // The closing 0 never matches: code has passed 0 by then.
        while (*step == code) {
            ++length;
            ++step;
        }
        small_lengths[code] = static_cast<uint8_t>(length);
    }
}

uint16_t table_read_distance()
{
    unsigned code = decode_with_table<SMALL_TABLE_BITS>(bit_reader, small_table, small_lengths, table_distance_codes);
    drop_bits(0);  // tops the reader up again
    return static_cast<uint16_t>(code * 64 + take_bits(6));
}
