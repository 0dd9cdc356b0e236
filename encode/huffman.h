// Prefix codes for the encoder: code lengths limited to 16 bits from symbol
// frequencies, and the canonical codes the decoder's table builder assigns
// to them (shorter codes first, equal lengths in increasing symbol order).
#pragma once

#include <stdint.h>

namespace encode {

enum { MAX_CODE_BITS = 16 };

// Fills lengths[0..n) from freqs[0..n): 0 for an unused symbol. With two or
// more used symbols the lengths form a complete prefix code of at most
// max_bits bits; a single used symbol gets length 1 (the block writer sends
// such a code in its one-symbol form).
void build_code_lengths(const uint32_t* freqs, unsigned n, unsigned max_bits, uint8_t* lengths);

// The canonical codes of lengths[0..n), to be written most significant bit
// first.
void build_codes(const uint8_t* lengths, unsigned n, uint16_t* codes);

}  // namespace encode
