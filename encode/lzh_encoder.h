// The LZH encoder for -lh4- to -lh7-: packed data in the exact block layout
// the decoder reads (block symbol count, code-length code, literal/length
// code, distance code, then the symbols).
//
// An entry is cut into pieces of PIECE_SIZE bytes, each encoded on its own
// (its matches may reach back into the bytes before it, but not past its
// end) and starting with a block header, so that pieces can be encoded in
// parallel and their bit streams joined. The bytes never depend on how many
// threads did the work.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "encode/bit_writer.h"

namespace encode {

enum { MIN_LEVEL = 1, MAX_LEVEL = 9, DEFAULT_LEVEL = 6 };
enum : size_t { PIECE_SIZE = size_t{1} << 20 };

// The bit stream of one piece; `bits` of `bytes` are used, the last byte
// filled up with zero bits. For the end of an entry, the header of the
// piece's last block in a form of another length (when it has one): it
// replaces the bits from last_block_at to last_symbols_at when the plain
// stream would end on a byte boundary, which some readers cannot take.
struct PieceBits {
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;
    uint64_t last_block_at = 0;
    uint64_t last_symbols_at = 0;
    std::vector<uint8_t> padded_header;
    uint64_t padded_header_bits = 0;  // 0: none
};

// Encodes data[history, history + size) (size at least 1); the bytes in
// front of it are only looked back into. dictionary_bits is 12 (-lh4-), 13
// (-lh5-), 15 (-lh6-) or 16 (-lh7-); level is MIN_LEVEL to MAX_LEVEL.
PieceBits encode_piece(const uint8_t* data, size_t history, size_t size, int dictionary_bits, int level);

// How much of the input in front of a piece it may look back into.
size_t piece_history(int dictionary_bits);

// Appends a piece's bits to the entry's stream; `last` for the entry's
// last piece. The entry's packed data is then stream->finish().
void join_piece(BitWriter* stream, const PieceBits& piece, bool last);

// The packed data of a whole entry, pieces one after another on this thread.
std::vector<uint8_t> encode_buffer(const uint8_t* data, size_t size, int dictionary_bits, int level);

}  // namespace encode
