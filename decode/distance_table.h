// Distances sent as a code through small_table followed by six plain
// bits (-lh1- and -lh3-), and the fixed code lengths those methods may use.
#pragma once

#include <stdint.h>

// How many distance codes table_read_distance knows: 64 for -lh1-, 128
// for -lh3-. Set by the method's start routine.
extern uint32_t table_distance_codes;

// A fixed set of distance code lengths: the length of code 0, then the
// ascending code numbers at which the length grows by one (a number given
// twice raises it twice), ended by 0.
struct FixedDistanceLengths {
    uint8_t start;
    uint8_t steps[8];
};
extern const FixedDistanceLengths LH1_DISTANCE_LENGTHS;
extern const FixedDistanceLengths LH3_DISTANCE_LENGTHS;

// Writes small_lengths[0 .. table_distance_codes - 1] from a fixed set.
void fixed_distance_lengths(const FixedDistanceLengths& table);

// A distance code decoded with small_table, times 64, plus six bits.
uint16_t table_read_distance();
