// Methods -lzs- and -lz5-: sliding windows that code matches by their
// absolute window index, turned here into the frame's distances.
//
// -lzs- reads single flag bits through the bit reader. -lz5- reads whole
// bytes through the frame's input buffer, and like the bit reader takes no
// more than the entry's packed size: a byte wanted beyond it marks the
// entry damaged (entry_error), which stops the frame's loop.
// Every value read only ever becomes a symbol below 272 or a distance
// masked to the window, so no input can lead outside a buffer.
#include "decode/lh3_lz.h"

#include <string.h>

#include "decode/bit_reader.h"
#include "decode/frame.h"

uint32_t stored_match_index;
uint32_t lz5_flag_byte;
uint32_t lz5_flag_bits_left;

namespace {

enum { LZS_WINDOW = 2048, LZ5_WINDOW = 4096, LZ5_RUN = 13 };

uint8_t lz5_next_byte()
{
    if (packed_remaining == 0) {
        entry_error = true;
        return 0;
    }
    --packed_remaining;
    return next_packed_byte();
}

}  // namespace

// ---- -lzs- ---------------------------------------------------------------------

void lzs_start()
{
    init_bit_reader();
}

uint16_t lzs_read_symbol()
{
    if (take_bits(1))
        return take_bits(8);
    stored_match_index = take_bits(11);
    return static_cast<uint16_t>(256 + take_bits(4));
}

uint16_t lzs_read_distance()
{
    return static_cast<uint16_t>((dictionary_pos - stored_match_index - LZS_INDEX_OFFSET - 1) & (LZS_WINDOW - 1));
}

// ---- -lz5- ---------------------------------------------------------------------

void lz5_start()
{
    lz5_flag_bits_left = 0;
    if (dictionary_size < LZ5_WINDOW) {
        entry_error = true;  // no room for the start pattern
        return;
    }
    // Zeros first; then 256 runs of 13 equal bytes, 0 to 255 rising,
    // 255 to 0 falling, 128 zeros; the last 110 bytes keep their spaces.
    unsigned char* p = dictionary;
    memset(p, 0, LZ5_INDEX_OFFSET);
    p += LZ5_INDEX_OFFSET;
    for (unsigned v = 0; v < 256; ++v, p += LZ5_RUN)
        memset(p, static_cast<int>(v), LZ5_RUN);
    for (unsigned v = 0; v < 256; ++v) {
        p[v] = static_cast<unsigned char>(v);
        p[511 - v] = static_cast<unsigned char>(v);
    }
    memset(p + 512, 0, 128);
}

uint16_t lz5_read_symbol()
{
    if (lz5_flag_bits_left == 0) {
        lz5_flag_byte = lz5_next_byte();
        lz5_flag_bits_left = 8;
    }
    --lz5_flag_bits_left;
    unsigned first = lz5_next_byte();
    unsigned literal = lz5_flag_byte & 1;
    lz5_flag_byte >>= 1;
    if (literal)
        return static_cast<uint16_t>(first);
    unsigned second = lz5_next_byte();
    stored_match_index = first + (second & 0xF0) * 16;
    return static_cast<uint16_t>(256 + (second & 0x0F));
}

uint16_t lz5_read_distance()
{
    return static_cast<uint16_t>((dictionary_pos - stored_match_index - LZ5_INDEX_OFFSET - 1) & (LZ5_WINDOW - 1));
}
