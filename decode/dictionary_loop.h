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
// one and writing the whole ring out each time it fills: a match is copied
// byte by byte in effect, so an overlapping one repeats its last bytes.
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
// into the dictionary (which may alias anything) force no reloads.
#pragma once

#include <string.h>

#include "app/sfx_app.h"
#include "decode/frame.h"

// Outside the 16 bits of any symbol a method's table routine can return.
enum { SYMBOL_STOP = 0x10000 };

namespace dictionary_loop_detail {

inline void copy8(unsigned char* to, const unsigned char* from)
{
    uint64_t v;
    memcpy(&v, from, 8);
    memcpy(to, &v, 8);
}

// Copies length bytes from `from` to `to` (from < to) as byte-by-byte
// copying would, overlap included.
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
        for (unsigned i = 0; i < length; ++i)
            to[i] = from[i];
    }
}

}  // namespace dictionary_loop_detail

template <class Method>
int run_dictionary_loop(Method& method, uint32_t original_size, unsigned length_offset)
{
    using dictionary_loop_detail::copy_match;
    unsigned char* const ring = dictionary;
    const uint32_t size = dictionary_size;
    const uint32_t mask = size - 1;
    FILE* const out = target_stream;
    uint32_t pos = 0;          // below size + DICTIONARY_SLACK
    // Counts of bytes produced are kept in 64 bits, so that a match carrying
    // the count past 2^32 cannot send the loop round again; decoded_count is
    // the low half.
    uint64_t progress_at = 0;  // report at the first symbol
    uint64_t event_at = 0;     // the nearest threshold
    bool write_failed = false;
    int result = DECODE_DONE;

    // The last match may run past the entry's size; the bytes beyond it
    // are not part of the file and are not written.
    uint64_t written = 0;
    auto write_out = [&](uint32_t count) {
        if (count > original_size - written)
            count = static_cast<uint32_t>(original_size - written);
        write_with_crc(ring, count, out);
        written += count;
        write_failed |= entry_error;
    };
    // Writes the ring out once the position has reached its end.
    auto settle_wrap = [&]() {
        if (pos >= size) {
            write_out(size);
            pos -= size;
            memmove(ring, ring + size, pos);
        }
    };

    if (original_size == 0)
        return DECODE_DONE;
    // Between thresholds only `room`, the bytes still to go until the next
    // one, is counted; the count of bytes produced is event_at - room.
    uint32_t room = 0;  // a threshold at the first symbol
    for (;;) {
        unsigned symbol = method.read_symbol(pos & mask, static_cast<uint32_t>(event_at - room));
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
            unsigned distance = method.read_distance(pos & mask, static_cast<uint32_t>(event_at - room));
            uint32_t back = (distance + 1) & mask;
            if (back == 0)
                back = size;  // the byte that is about to be replaced
            if (back <= pos && length <= DICTIONARY_SLACK) {
                copy_match(ring + pos, ring + pos - back, length);
                pos += length;
            } else if (length <= DICTIONARY_SLACK && pos - back + size + length <= size) {
                // The source lies at the end of the ring, before the last
                // wrap (pos is then below size), at or ahead of the target:
                // copied forward, each byte is read before it is replaced.
                memmove(ring + pos, ring + (pos - back + size), length);
                pos += length;
            } else {
                // Across the end of the ring, or longer than the slack:
                // byte by byte, writing the ring out whenever it is full.
                settle_wrap();
                uint32_t from = (pos - back) & mask;
                for (unsigned i = 0; i < length; ++i) {
                    ring[pos] = ring[(from + i) & mask];
                    if (++pos == size) {
                        write_out(size);
                        pos = 0;
                    }
                }
                event_at -= room;  // the ring's end has moved: a threshold now
                room = 0;
            }
        }

        if (length >= room) {
            uint64_t produced = event_at - room + length;
            settle_wrap();
            if (produced >= progress_at) {
                report_progress(static_cast<uint32_t>(produced));
                progress_at = produced + progress_quiet_bytes(static_cast<uint32_t>(produced));
            }
            if (running.load(std::memory_order_relaxed) == 0) {
                result = DECODE_ABORTED;  // what is still in the ring is not written
                break;
            }
            if (write_failed) {
                // A failed write ends the entry at once: there is no point
                // in decoding onto a full disk.
                result = DECODE_FAILED;
                break;
            }
            if (produced >= original_size) {
                if (pos != 0)
                    write_out(pos);
                break;
            }
            event_at = produced + (size - pos);
            if (event_at > progress_at)
                event_at = progress_at;
            if (event_at > original_size)
                event_at = original_size;
            room = static_cast<uint32_t>(event_at - produced);
            continue;
        }
        room -= length;
        if (running.load(std::memory_order_relaxed) == 0) {
            result = DECODE_ABORTED;
            break;
        }
    }
    dictionary_pos = pos & mask;
    decoded_count = static_cast<uint32_t>(event_at - room);
    if (write_failed || result == DECODE_FAILED) {
        entry_error = true;
        result = DECODE_FAILED;
    }
    return result;
}
