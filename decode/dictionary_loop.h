// The loop that turns a method's symbols into output, written once and
// compiled once per kind of method: the frame's instance calls the three
// routines of the method table, and a method whose speed matters can
// instantiate it with its routines inlined (MethodRoutines::run_loop).
//
// A Method offers, all inline:
//   unsigned read_symbol(uint32_t pos, uint32_t done)
//   unsigned read_distance(uint32_t pos, uint32_t done)
//       pos and done are dictionary_pos and decoded_count at that moment.
//       read_symbol returns SYMBOL_STOP when the packed data is damaged
//       beyond decoding; the loop then ends the entry as failed.
//
// The output is exactly that of storing every byte into the ring one by
// one and writing the whole ring out each time it fills, but never past
// the entry's size: a match is copied byte by byte in effect, so an
// overlapping one repeats its last bytes.
// To spare the per-byte checks, the loop lets the ring run on into
// DICTIONARY_SLACK bytes behind its end and settles the wrap after the
// symbol: the first dictionary_size bytes go out, the ones behind move to
// the front. Until then a position p at or past the end stands for
// p - dictionary_size, so every byte the next match may need is still
// where the arithmetic without the wrap expects it.
//
// Per symbol the loop tests one threshold, the nearest of: the ring's end,
// the entry's end and the next point where the progress percentage can
// change (progress_quiet_bytes). Abort is checked after every symbol.
// Everything the loop touches per symbol lives in locals, so that stores
// into the dictionary (which may alias anything) force no reloads; what
// happens at a threshold, and the rare match across the ring's end, is
// done out of line (dictionary_loop.cpp), shared by every instance.
#pragma once

#include <string.h>

#include "app/sfx_app.h"
#include "decode/frame.h"

// Outside the 16 bits of any symbol a method's table routine can return.
enum { SYMBOL_STOP = 0x10000 };

namespace dictionary_loop_detail {

inline void copy8(unsigned char* to, const unsigned char* from)
{
#if UINTPTR_MAX > 0xFFFFFFFFu
    uint64_t v;
    memcpy(&v, from, 8);
    memcpy(to, &v, 8);
#else
    // Two registers; a 64-bit temporary would go through the stack.
    uint32_t low, high;
    memcpy(&low, from, 4);
    memcpy(&high, from + 4, 4);
    memcpy(to, &low, 4);
    memcpy(to + 4, &high, 4);
#endif
}

// Copies length bytes from `from` to `to` as byte-by-byte copying would,
// overlap included: `from` lies before `to`, or 8 bytes or more after it
// (then the difference taken as size_t is huge and the first branch,
// which reads each step before writing it, serves).
inline void copy_match(unsigned char* to, const unsigned char* from, unsigned length)
{
    size_t apart = static_cast<size_t>(to - from);
    if (apart >= 8) {
        // Each 8-byte step reads only bytes already final. The last step
        // is aligned on the end and may write a few bytes a second time,
        // with the same values.
        if (length >= 8) {
            unsigned i = 0;
            for (; i + 8 <= length; i += 8)
                copy8(to + i, from + i);
            if (i < length)
                copy8(to + length - 8, from + length - 8);
        } else if (length >= 4) {
            uint32_t head, tail;  // source and target lie apart here
            memcpy(&head, from, 4);
            memcpy(&tail, from + length - 4, 4);
            memcpy(to, &head, 4);
            memcpy(to + length - 4, &tail, 4);
        } else {
            for (unsigned i = 0; i < length; ++i)
                to[i] = from[i];
        }
    } else if (apart == 1) {
        memset(to, *from, length);  // a run of one byte
    } else {
        // The output repeats every `apart` bytes, so also every `period`
        // bytes, a multiple of apart of at least 8: once that much is
        // written, the rest goes 8 bytes a step.
        unsigned period = static_cast<unsigned>(apart);
        while (period < 8)
            period += static_cast<unsigned>(apart);
        unsigned i = 0;
        for (; i < length && i < period; ++i)
            to[i] = from[i];
        for (; i + 8 <= length; i += 8)
            copy8(to + i, to + i - period);
        for (; i < length; ++i)
            to[i] = to[i - period];
    }
}

}  // namespace dictionary_loop_detail

// A count of bytes produced that may pass 2^32. Aligned like a register:
// on i686 an 8-byte alignment would make the loop realign its stack, which
// costs it the frame pointer's register.
typedef uint64_t ByteCount __attribute__((aligned(sizeof(void*))));

// What the loop needs only at a threshold, kept out of its registers.
struct LoopOutput {
    unsigned char* ring;
    uint32_t size;
    uint32_t original_size;
    FILE* out;
    ByteCount event_at;     // the nearest threshold, in bytes produced
    ByteCount progress_at;  // where report_progress is due again
    ByteCount written;      // bytes written out so far
    bool write_failed;
};

enum { LOOP_GOES_ON = -1 };

struct Settled {
    uint32_t pos;
    uint32_t room;  // bytes until the next threshold
    int result;     // LOOP_GOES_ON, or how the entry ends
};

// At a threshold, right after a symbol of `length` bytes: writes the ring
// out if it is full, reports progress, checks abort, the end of the entry
// and failed writes, and sets the next threshold.
Settled settle_threshold(LoopOutput& o, uint32_t pos, uint32_t room, unsigned length);

// A match whose source or target runs across the ring's end, or that is
// longer than the slack: byte by byte, writing the ring out whenever it is
// full. Returns the new position; the next symbol is a threshold.
uint32_t copy_across_ring(LoopOutput& o, uint32_t pos, uint32_t back, unsigned length);

template <class Method>
int run_dictionary_loop(Method& method, uint32_t original_size, unsigned length_offset)
{
    using dictionary_loop_detail::copy_match;
    unsigned char* const ring = dictionary;
    const uint32_t size = dictionary_size;
    const uint32_t mask = size - 1;
    if (original_size == 0)
        return DECODE_DONE;
    LoopOutput o = {ring, size, original_size, target_stream, 0, 0, 0, false};
    uint32_t pos = 0;   // below size + DICTIONARY_SLACK
    uint32_t room = 0;  // a threshold at the first symbol
    int result;
    for (;;) {
        // Bytes produced so far: o.event_at - room (64 bits, so that a
        // match carrying the count past 2^32 cannot send the loop round
        // again; decoded_count is the low half).
        unsigned symbol = method.read_symbol(pos & mask, static_cast<uint32_t>(o.event_at - room));
        unsigned length;
        if (symbol <= 255) {
            length = 1;
            ring[pos++] = static_cast<unsigned char>(symbol);
        } else {
            if (symbol == SYMBOL_STOP) {
                result = DECODE_FAILED;
                break;
            }
            length = symbol - length_offset;
            unsigned distance = method.read_distance(pos & mask, static_cast<uint32_t>(o.event_at - room));
            uint32_t back = (distance + 1) & mask;
            if (back == 0)
                back = size;  // the byte that is about to be replaced
            // A source behind the target (back <= pos) is copied in place.
            // So is one that lies at the ring's end, before the last wrap
            // (pos is then below size), when it ends there and starts 8
            // bytes or more ahead of the target (frequent with a small
            // ring): copied forward, each byte is read before it is
            // replaced. Anything else goes byte by byte.
            uint32_t from = pos - back;
            if (back > pos)
                from += size;
            if (length <= DICTIONARY_SLACK && (back <= pos || (from + length <= size && back <= size - 8))) {
                copy_match(ring + pos, ring + from, length);
                pos += length;
            } else {
                o.event_at -= room;
                room = 0;
                pos = copy_across_ring(o, pos, back, length);
            }
        }
        if (length >= room) {
            Settled settled = settle_threshold(o, pos, room, length);
            pos = settled.pos;
            room = settled.room;
            if (settled.result != LOOP_GOES_ON) {
                result = settled.result;
                break;
            }
            continue;
        }
        room -= length;
        if (running.load(std::memory_order_relaxed) == 0) {
            result = DECODE_ABORTED;  // what is still in the ring is not written
            break;
        }
    }
    dictionary_pos = pos & mask;
    decoded_count = static_cast<uint32_t>(o.event_at - room);
    if (o.write_failed || result == DECODE_FAILED) {
        entry_error = true;
        result = DECODE_FAILED;
    }
    return result;
}
