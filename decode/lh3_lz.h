// Methods -lh3-, -lzs- and -lz5-.
//
// -lh3-: static Huffman codes in blocks, each block sending the lengths of
// its 286 literal/length codes and of its 128 distance codes (or choosing
// the fixed distance code); distances go through table_read_distance.
// -lzs-: a 2048-byte window with one flag bit per item: a literal of 8
// bits, or an 11-bit window index and a 4-bit length.
// -lz5-: a 4096-byte window coded in whole bytes: a flag byte for the next
// eight items, each a literal byte or a two-byte match; the window starts
// with a fixed pattern.
#pragma once

#include <stdint.h>

void lh3_start();
uint16_t lh3_read_symbol();  // 0 to 540, the escape 285 resolved
void lh3_read_symbol_lengths();
// True when the block uses one distance code only and small_table is
// filled with it; otherwise small_lengths holds the sent lengths, not yet
// built into small_table.
bool lh3_read_distance_lengths();

void lzs_start();
uint16_t lzs_read_symbol();
uint16_t lzs_read_distance();

void lz5_start();
uint16_t lz5_read_symbol();
uint16_t lz5_read_distance();

#define LH3_ROUTINES { lh3_read_symbol, table_read_distance, lh3_start, nullptr }
#define LZS_ROUTINES { lzs_read_symbol, lzs_read_distance, lzs_start, nullptr }
#define LZ5_ROUTINES { lz5_read_symbol, lz5_read_distance, lz5_start, nullptr }

// Method state, process-wide.
extern uint16_t lh3_symbols_left;    // 0: a block header comes next
extern uint32_t stored_match_index;  // window index of the match just read
extern uint32_t lz5_flag_byte;       // item flags, the next in bit 0
extern uint32_t lz5_flag_bits_left;  // 0 to 8

// Where the window indexes of the two sliding-window methods start: the
// copy for index i begins at dictionary position (i + offset) mod size.
enum { LZS_INDEX_OFFSET = 17, LZ5_INDEX_OFFSET = 18 };
