// The bit reader over an entry's packed data.
//
// The packed stream is read most significant bit first. `bits` holds the
// fetched bits that are not consumed yet, the next one in bit 63; `count`
// says how many there are (at most 63). Bytes come from the frame's input
// buffer only while the entry's packed size lasts. Behind the last packed
// byte `bits` holds zero bits, so a look at the next bits is always
// answered, but `count` stays the number of real bits left: a method that
// consumes more than that makes it wrap below zero, and the next refill,
// which past the packed data always takes the slow path, reports the entry
// damaged (entry_error), and decoding stops without writing another byte.
//
// While eight bytes of packed data lie ahead in the input buffer, a refill
// loads them with one unaligned read and takes as many whole bytes as fit
// (the rest of the word lands in `bits` below `count` and is the very data
// the next refill puts there). Near the end of the buffer or of the packed
// data it goes byte by byte through the frame.
#pragma once

#include <stdint.h>
#include <string.h>

struct BitReader {
    uint64_t bits;                  // unconsumed bits, the next one in bit 63
    unsigned count;                 // how many of them are fetched, 0 to 63;
                                    // wrapped below zero once a method took
                                    // more bits than the packed data holds
    const unsigned char* next;      // next byte to fetch; null past the packed data
    const unsigned char* fast_stop; // below it, 8 bytes of packed data lie ahead
};

// The process-wide reader that the methods use through bit_window,
// drop_bits and take_bits. A decoding loop may keep a copy of it in
// registers and hand it back whenever it calls anything that reads bits.
extern BitReader bit_reader;

// Tops up the process-wide reader byte by byte; see refill_bits. False
// (and entry_error set) when more bits were consumed than the entry's
// packed data holds.
bool refill_bit_reader_slowly();

inline uint64_t load_big_endian64(const unsigned char* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Afterwards at least 56 bits are fetched, or every bit up to the end of
// the packed data. `r` is bit_reader itself or a copy of it, which goes
// back to bit_reader around the slow path. False when the method has
// consumed bits beyond the packed data; the fast path is always true.
inline bool refill_bits(BitReader& r)
{
    if (r.next < r.fast_stop) {
        r.bits |= load_big_endian64(r.next) >> r.count;
        r.next += (63 - r.count) >> 3;
        r.count |= 56;  // count + 8 * the bytes taken, for any count below 64
        return true;
    }
    bit_reader = r;
    bool ok = refill_bit_reader_slowly();
    r = bit_reader;
    return ok;
}

// The next n bits (1 to 32), first bit most significant; nothing consumed.
inline uint32_t peek_bits(const BitReader& r, unsigned n)
{
    return static_cast<uint32_t>(r.bits >> (64 - n));
}

// Consumes n bits; the caller has made sure that n are fetched.
inline void consume_bits(BitReader& r, unsigned n)
{
    r.bits <<= n;
    r.count -= n;
}

// ---- What the methods use --------------------------------------------------
//
// After init_bit_reader and after every drop_bits or take_bits at least 32
// bits are fetched (or all that the packed data still holds, with zero bits
// behind them), so bit_window always shows the next 16 bits. Taking bits
// beyond the packed data sets entry_error.

void init_bit_reader();              // empties the reader and fetches the first bits
void drop_bits(unsigned count);      // consumes count bits (0 to 17)
uint16_t take_bits(unsigned count);  // returns and consumes 0 to 16 bits

// The next 16 bits of the stream, the first in the most significant bit.
inline uint16_t bit_window()
{
    return static_cast<uint16_t>(bit_reader.bits >> 48);
}
