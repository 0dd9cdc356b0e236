// The decoder frame: input buffer, bit reader, CRC-16 and the dictionary
// loop that turns a method's symbols into output.
//
// The packed data pass through an input buffer of at most
// INPUT_BUFFER_LIMIT bytes, refilled whenever the bit reader or
// next_packed_byte has used it up: memory stays small whatever the entry's
// size, and progress moves from the first symbol on.
//
// The methods are trusted with nothing that could leave a buffer: every
// distance is taken modulo the dictionary size, the bit reader stops
// fetching at the entry's packed size and reports the entry damaged when a
// method consumes bits beyond it, and next_packed_byte only ever indexes
// inside the input buffer. The input
// buffer is sized by what the archive can actually still deliver, so a
// damaged packed size cannot make us allocate more than the archive holds,
// and whatever a short read leaves unread is zeros, not stale bytes.
#include "decode/frame.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "app/sfx_app.h"
#include "decode/adaptive_huffman.h"
#include "decode/dictionary_loop.h"
#include "decode/distance_table.h"
#include "decode/lh3_lz.h"
#include "decode/static_huffman.h"
#include "platform/platform.h"

MethodRoutines method_routine_table[METHOD_LAST_DECODED + 1] = {
    {},
    {adaptive_read_symbol, table_read_distance, lh1_start, nullptr},     // -lh1-
    {adaptive_read_symbol, adaptive_read_distance, lh2_start, nullptr},  // -lh2-
    LH3_ROUTINES,             // -lh3-
    STATIC_HUFFMAN_ROUTINES,  // -lh4-
    STATIC_HUFFMAN_ROUTINES,  // -lh5-
    STATIC_HUFFMAN_ROUTINES,  // -lh6-
    STATIC_HUFFMAN_ROUTINES,  // -lh7-
    LZS_ROUTINES,             // -lzs-
    LZ5_ROUTINES,             // -lz5-
};

bool entry_error;

unsigned char* dictionary;
uint32_t dictionary_pos;
uint32_t decoded_count;
uint32_t packed_remaining;
uint16_t dictionary_bits;
uint32_t dictionary_size;
uint32_t input_buffer_size;
uint32_t input_buffer_pos;
FILE* target_stream;

BitReader bit_reader;

namespace {

enum { FALLBACK_INPUT_BUFFER = 16384 };

unsigned char* input_buffer;
FILE* source_stream;

void release_buffers()
{
    free(dictionary);
    dictionary = nullptr;
    free(input_buffer);
    input_buffer = nullptr;
    input_buffer_size = 0;
    input_buffer_pos = 0;
    bit_reader = BitReader{};
}

enum : uint32_t { UNKNOWN_SIZE = 0xFFFFFFFFu };

// Bytes from the source stream's position to its end; UNKNOWN_SIZE when
// the stream cannot say.
uint32_t bytes_left_in_source()
{
    long here = ftell(source_stream);
    if (here < 0 || fseek(source_stream, 0, SEEK_END) != 0)
        return UNKNOWN_SIZE;
    long end = ftell(source_stream);
    fseek(source_stream, here, SEEK_SET);
    if (end < here)
        return UNKNOWN_SIZE;
    unsigned long left = static_cast<unsigned long>(end - here);
    return left > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(left);
}

// One read of a whole buffer; what the stream does not deliver is zeros.
void fill_input_buffer()
{
    size_t got = fread(input_buffer, 1, input_buffer_size, source_stream);
    memset(input_buffer + got, 0, input_buffer_size - got);
    input_buffer_pos = 0;
}

}  // namespace

bool method_available(int method_index)
{
    if (method_index < METHOD_FIRST_DECODED || method_index > METHOD_LAST_DECODED)
        return false;
    const MethodRoutines& r = method_routine_table[method_index];
    return r.read_symbol && r.read_distance && r.start_method;
}

// ---- Input buffer --------------------------------------------------------------

bool prepare_input_buffer(uint32_t packed_size)
{
    uint32_t size = packed_size < INPUT_BUFFER_LIMIT ? packed_size : uint32_t{INPUT_BUFFER_LIMIT};
    // Never more than the archive still holds: a damaged packed size asks
    // for gigabytes that are not there. Nor are they packed data the bit
    // reader may take.
    uint32_t left = bytes_left_in_source();
    if (left != UNKNOWN_SIZE && packed_remaining > left)
        packed_remaining = left;
    if (size > left)
        size = left;
    if (size == 0)
        size = 1;  // next_packed_byte always has a byte to index

    input_buffer = static_cast<unsigned char*>(malloc(size));
    if (input_buffer == nullptr) {
        size = FALLBACK_INPUT_BUFFER;
        input_buffer = static_cast<unsigned char*>(malloc(size));
        if (input_buffer == nullptr)
            return false;
    }
    input_buffer_size = size;
    fill_input_buffer();
    return true;
}

uint8_t next_packed_byte()
{
    if (input_buffer == nullptr)
        return 0;  // outside an entry: nothing to read
    if (input_buffer_pos >= input_buffer_size)
        fill_input_buffer();
    return input_buffer[input_buffer_pos++];
}

// ---- Bit reader ----------------------------------------------------------------

namespace {

// Points the fast path at the packed bytes that the input buffer holds now.
void aim_bit_reader()
{
    if (input_buffer == nullptr || packed_remaining == 0) {
        bit_reader.next = bit_reader.fast_stop = nullptr;  // zero bits from here on
        return;
    }
    uint32_t ahead = input_buffer_size - input_buffer_pos;
    if (ahead > packed_remaining)
        ahead = packed_remaining;
    bit_reader.next = input_buffer + input_buffer_pos;
    bit_reader.fast_stop = bit_reader.next + (ahead >= BIT_BUFFER_BYTES ? ahead - (BIT_BUFFER_BYTES - 1) : 0);
}

}  // namespace

bool refill_bit_reader_slowly()
{
    BitReader& r = bit_reader;
    if (r.count >= BIT_BUFFER_BITS) {
        // More bits consumed than the packed data held. The count stays far
        // below zero, so that every later refill says so again.
        r.count = 0x80000000u;
        entry_error = true;
        return false;
    }
    if (r.next != nullptr) {
        // Settle what the fast path took since the reader was last aimed.
        uint32_t taken = static_cast<uint32_t>(r.next - (input_buffer + input_buffer_pos));
        input_buffer_pos += taken;
        packed_remaining -= taken;
    }
    while (r.count < REFILLED_BITS && packed_remaining != 0) {
        --packed_remaining;
        r.bits |= static_cast<BitBuffer>(next_packed_byte()) << (REFILLED_BITS - r.count);
        r.count += 8;
    }
    // Past the packed data `bits` holds zero bits below count (no byte of
    // the data is left to sit there), and count says how many real bits
    // are left: from here on every refill comes this way and checks them.
    aim_bit_reader();
    return true;
}

void init_bit_reader()
{
    bit_reader.bits = 0;
    bit_reader.count = 0;
    aim_bit_reader();
    refill_bits(bit_reader);
}

void drop_bits(unsigned count)
{
    consume_bits(bit_reader, count);
    // Signed: a count wrapped below zero (bits taken beyond the packed
    // data) goes to the refill too, which reports it.
    if (static_cast<int>(bit_reader.count) < KEPT_BITS)
        refill_bits(bit_reader);
}

uint16_t take_bits(unsigned count)
{
    uint16_t value = static_cast<uint16_t>(bit_window() >> (16 - count));
    drop_bits(count);
    return value;
}

// ---- The dictionary loop -------------------------------------------------------

namespace {

// A method reached through the routine table. The routines see the loop's
// position and count in the process-wide state, and report damaged data
// by setting entry_error.
struct CalledRoutines {
    MethodRoutines routines;

    unsigned read_symbol(uint32_t pos, uint32_t done)
    {
        dictionary_pos = pos;
        decoded_count = done;
        unsigned symbol = routines.read_symbol();
        return entry_error ? unsigned(SYMBOL_STOP) : symbol;
    }
    unsigned read_distance(uint32_t pos, uint32_t done)
    {
        dictionary_pos = pos;
        decoded_count = done;
        return routines.read_distance();
    }
};

}  // namespace

int decode_entry(DecodeJob* job)
{
    source_stream = job->source_stream;
    target_stream = job->target_stream;
    uint32_t original_size = job->original_size;
    dictionary_bits = static_cast<uint16_t>(job->dictionary_bits);
    packed_remaining = job->packed_size;
    crc16 = 0;
    entry_error = false;

    if (!method_available(job->method_index) || job->dictionary_bits < 11 || job->dictionary_bits > 16) {
        entry_error = true;
        return DECODE_FAILED;
    }
    job->routines = method_routine_table[job->method_index];

    job->dictionary_size = dictionary_size = 1u << job->dictionary_bits;
    dictionary = static_cast<unsigned char*>(malloc(dictionary_size + DICTIONARY_SLACK));
    if (dictionary == nullptr)
        platform::exit_process(errno);
    memset(dictionary, 0x20, dictionary_size);

    if (!prepare_input_buffer(job->packed_size)) {
        release_buffers();
        entry_error = true;
        return DECODE_FAILED;
    }

    job->routines.start_method();

    const unsigned length_offset = job->method_index == METHOD_LZS ? 254 : 253;
    decoded_count = 0;
    dictionary_pos = 0;
    int result;
    if (job->routines.run_loop) {
        result = job->routines.run_loop(original_size, length_offset);
    } else {
        CalledRoutines called = {job->routines};
        result = run_dictionary_loop(called, original_size, length_offset);
    }
    release_buffers();
    return result;
}
