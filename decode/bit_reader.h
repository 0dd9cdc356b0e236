// The bit reader over an entry's packed data.
//
// The packed stream is read most significant bit first. `bits` holds the
// fetched bits that are not consumed yet, the next one in its top bit;
// `count` says how many there are (at most BIT_BUFFER_BITS - 1). The buffer
// is as wide as a register: 64 bits on x86-64, 32 on i686, where a 64-bit
// buffer would take two registers and push the decoding loop's state onto
// the stack. Bytes come from the frame's input
// buffer only while the entry's packed size lasts. Behind the last packed
// byte `bits` holds zero bits, so a look at the next bits is always
// answered, but `count` stays the number of real bits left: a method that
// consumes more than that makes it wrap below zero, and the next refill,
// which past the packed data always takes the slow path, reports the entry
// damaged (entry_error), and decoding stops without writing another byte.
//
// While a buffer's width of packed data lies ahead in the input buffer, a
// refill loads it with one unaligned read and takes as many whole bytes as fit
// (the rest of the word lands in `bits` below `count` and is the very data
// the next refill puts there). Near the end of the buffer or of the packed
// data it goes byte by byte through the frame.
#pragma once

#include <stdint.h>
#include <string.h>

// VORNSFX_NARROW_BIT_BUFFER gives a 64-bit build the 32-bit buffer, so
// that the Windows build's paths are tested and fuzzed here too.
#if UINTPTR_MAX > 0xFFFFFFFFu && !defined(VORNSFX_NARROW_BIT_BUFFER)
typedef uint64_t BitBuffer;
#else
typedef uint32_t BitBuffer;
#endif

enum {
    BIT_BUFFER_BITS = sizeof(BitBuffer) * 8,
    BIT_BUFFER_BYTES = sizeof(BitBuffer),
    // A refill leaves at least this many bits fetched (56 or 24), unless
    // the packed data end first.
    REFILLED_BITS = BIT_BUFFER_BITS - 8,
    // What drop_bits and take_bits leave fetched at least.
    KEPT_BITS = BIT_BUFFER_BITS / 2 + 1,
};

struct BitReader {
    BitBuffer bits;                 // unconsumed bits, the next one in the top bit
    unsigned count;                 // how many of them are fetched, below
                                    // BIT_BUFFER_BITS; wrapped below zero once a
                                    // method took more bits than the packed data hold
    const unsigned char* next;      // next byte to fetch; null past the packed data
    const unsigned char* fast_stop; // below it, BIT_BUFFER_BYTES of packed data lie ahead
};

// The process-wide reader that the methods use through bit_window,
// drop_bits and take_bits. A decoding loop may keep a copy of it in
// registers and hand it back whenever it calls anything that reads bits.
extern BitReader bit_reader;

// Tops up the process-wide reader byte by byte; see refill_bits. False
// (and entry_error set) when more bits were consumed than the entry's
// packed data holds.
bool refill_bit_reader_slowly();

inline BitBuffer load_big_endian(const unsigned char* p)
{
    BitBuffer v;
    memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (sizeof v == 8)
        v = static_cast<BitBuffer>(__builtin_bswap64(v));
    else
        v = static_cast<BitBuffer>(__builtin_bswap32(static_cast<uint32_t>(v)));
#endif
    return v;
}

// Afterwards at least REFILLED_BITS bits are fetched, or every bit up to the end of
// the packed data. `r` is bit_reader itself or a copy of it, which goes
// back to bit_reader around the slow path. False when the method has
// consumed bits beyond the packed data; the fast path is always true.
inline bool refill_bits(BitReader& r)
{
    if (r.next < r.fast_stop) {
        r.bits |= load_big_endian(r.next) >> r.count;
        r.next += (BIT_BUFFER_BITS - 1 - r.count) >> 3;
        r.count |= REFILLED_BITS;  // count + 8 * the bytes taken, for any count in range
        return true;
    }
    bit_reader = r;
    bool ok = refill_bit_reader_slowly();
    r = bit_reader;
    return ok;
}

// The next n bits (1 to 16), first bit most significant; nothing consumed.
inline uint32_t peek_bits(const BitReader& r, unsigned n)
{
    return static_cast<uint32_t>(r.bits >> (BIT_BUFFER_BITS - n));
}

// The top bit: the next one of the stream.
inline unsigned top_bit(BitBuffer bits)
{
    return static_cast<unsigned>(bits >> (BIT_BUFFER_BITS - 1));
}

// Consumes n bits (below BIT_BUFFER_BITS); the caller has made sure that n are fetched.
inline void consume_bits(BitReader& r, unsigned n)
{
    r.bits <<= n;
    r.count -= n;
}

// ---- What the methods use --------------------------------------------------
//
// After init_bit_reader and after every drop_bits or take_bits more than
// half a buffer (33 or 17 bits) is fetched (or all that the packed data
// still holds, with zero bits behind them), so bit_window always shows the
// next 16 bits and the longest drop (17) stays within them. Taking bits
// beyond the packed data sets entry_error.

void init_bit_reader();              // empties the reader and fetches the first bits
void drop_bits(unsigned count);      // consumes count bits (0 to 17)
uint16_t take_bits(unsigned count);  // returns and consumes 0 to 16 bits

// The next 16 bits of the stream, the first in the most significant bit.
inline uint16_t bit_window()
{
    return static_cast<uint16_t>(bit_reader.bits >> (BIT_BUFFER_BITS - 16));
}
