// Methods -lh4- to -lh7-: static Huffman codes sent in blocks.
//
// Each block starts with a header of three codes sent as code lengths: a
// 19-symbol code-length code, the 510-symbol literal/length code (sent
// through the code-length code) and the distance code; the block's symbols
// follow. The four methods differ only in the dictionary size and the
// number of distance codes that follows from it.
#pragma once

#include <stdint.h>

uint16_t static_read_symbol();    // 0 to 509
uint16_t static_read_distance();  // 0 to 65535
void static_start_method();
// The frame's dictionary loop with the routines above inlined.
int static_run_loop(uint32_t original_size, unsigned length_offset);

#define STATIC_HUFFMAN_ROUTINES \
    { static_read_symbol, static_read_distance, static_start_method, static_run_loop }

// Method state, process-wide like the tables.
extern uint16_t block_symbols_left;   // 0: a block header comes next
extern int distance_code_count;       // 14, 16 or 17
extern int distance_count_bits;       // 4 or 5

// The parts of a block header. Both set entry_error and return false when
// the lengths cannot be decoded (damaged data); the tables then read
// symbol 0 at no cost. zero_run_after is 3 for the code-length code and
// NO_ZERO_RUN for the distance code.
enum { NO_ZERO_RUN = -1 };
bool read_small_code_lengths(int n, int count_bits, int zero_run_after);
bool read_symbol_code_lengths();
// Reads the next block header into the tables and block_symbols_left.
bool read_block_header();
