// The cold parts of the dictionary loop, shared by all its instances.
#include "decode/dictionary_loop.h"

namespace {

// Writes count bytes from the start of the ring, but never past the
// entry's size: the last match may run beyond it, and those bytes are not
// part of the file.
void write_out(LoopOutput& o, uint32_t count)
{
    if (count > o.original_size - o.written)
        count = static_cast<uint32_t>(o.original_size - o.written);
    write_with_crc(o.ring, count, o.out);
    o.written += count;
    o.write_failed |= entry_error;
}

// Once the position has reached the ring's end: the ring goes out, and
// what the last symbol put behind it moves to the front.
uint32_t settle_wrap(LoopOutput& o, uint32_t pos)
{
    if (pos >= o.size) {
        write_out(o, o.size);
        pos -= o.size;
        memmove(o.ring, o.ring + o.size, pos);
    }
    return pos;
}

}  // namespace

uint32_t copy_across_ring(LoopOutput& o, uint32_t pos, uint32_t back, unsigned length)
{
    pos = settle_wrap(o, pos);
    const uint32_t mask = o.size - 1;
    uint32_t from = (pos - back) & mask;
    for (unsigned i = 0; i < length; ++i) {
        o.ring[pos] = o.ring[(from + i) & mask];
        if (++pos == o.size) {
            write_out(o, o.size);
            pos = 0;
        }
    }
    return pos;
}

Settled settle_threshold(LoopOutput& o, uint32_t pos, uint32_t room, unsigned length)
{
    uint64_t produced = o.event_at - room + length;
    o.event_at = produced;  // until the next threshold is known
    // A method that ran out of packed data (or a failed write) may have put
    // bytes into the ring that are not the entry's: none of them goes out.
    if (entry_error)
        return {pos, 0, DECODE_FAILED};
    pos = settle_wrap(o, pos);
    if (produced >= o.progress_at) {
        report_progress(static_cast<uint32_t>(produced));
        o.progress_at = produced + progress_quiet_bytes(static_cast<uint32_t>(produced));
    }
    if (running.load(std::memory_order_relaxed) == 0)
        return {pos, 0, DECODE_ABORTED};  // what is still in the ring is not written
    if (o.write_failed)
        return {pos, 0, DECODE_FAILED};  // no point in decoding onto a full disk
    if (produced >= o.original_size) {
        if (pos != 0)
            write_out(o, pos);
        return {pos, 0, o.write_failed ? DECODE_FAILED : DECODE_DONE};
    }
    uint64_t next = produced + (o.size - pos);
    if (next > o.progress_at)
        next = o.progress_at;
    if (next > o.original_size)
        next = o.original_size;
    o.event_at = next;
    return {pos, static_cast<uint32_t>(next - produced), LOOP_GOES_ON};
}
