// The decoder frame: input buffer, bit reader, CRC-16 and the dictionary
// loop that turns a method's symbols into output.
//
// The methods are trusted with nothing that could leave a buffer: every
// distance is taken modulo the dictionary size, the bit reader stops
// fetching at the entry's packed size and then yields zero bits, and
// next_packed_byte only ever indexes inside the input buffer. The input
// buffer is sized by what the archive can actually still deliver, so a
// damaged packed size cannot make us allocate more than the archive holds,
// and whatever a short read leaves unread is zeros, not stale bytes.
#include "decode/frame.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "app/sfx_app.h"
#include "platform/platform.h"

MethodRoutines method_routine_table[METHOD_LAST_DECODED + 1] = {};

uint16_t crc16;
uint16_t crc16_lookup[256];
bool entry_error;

unsigned char* dictionary;
uint32_t dictionary_pos;
uint32_t decoded_count;
uint32_t packed_remaining;
uint16_t dictionary_bits;
uint32_t input_buffer_size;
uint32_t input_buffer_pos;

uint16_t bit_window;
uint8_t reserve_byte;
uint8_t reserve_bits;

namespace {

enum { FALLBACK_INPUT_BUFFER = 16384 };

unsigned char* input_buffer;
FILE* source_stream;
FILE* target_stream;
uint32_t dictionary_size;

void release_buffers()
{
    free(dictionary);
    dictionary = nullptr;
    free(input_buffer);
    input_buffer = nullptr;
    input_buffer_size = 0;
    input_buffer_pos = 0;
}

// Bytes from the source stream's position to its end; `fallback` when the
// stream cannot say.
uint32_t bytes_left_in_source(uint32_t fallback)
{
    long here = ftell(source_stream);
    if (here < 0 || fseek(source_stream, 0, SEEK_END) != 0)
        return fallback;
    long end = ftell(source_stream);
    fseek(source_stream, here, SEEK_SET);
    if (end < here)
        return fallback;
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

// ---- CRC-16 ------------------------------------------------------------------

void build_crc16_lookup()
{
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i;
        for (int k = 0; k < 8; ++k)
            v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
        crc16_lookup[i] = static_cast<uint16_t>(v);
    }
}

void crc16_update(const unsigned char* bytes, uint32_t length)
{
    uint16_t crc = crc16;
    for (uint32_t i = 0; i < length; ++i)
        crc = crc16_lookup[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    crc16 = crc;
}

void write_with_crc(const unsigned char* bytes, uint32_t length, FILE* stream)
{
    crc16_update(bytes, length);
    if (fwrite(bytes, 1, length, stream) != length)
        entry_error = true;
}

// ---- Input buffer --------------------------------------------------------------

bool prepare_input_buffer(uint32_t packed_size)
{
    uint32_t size = packed_size;
    uint32_t memory = platform::available_memory();
    if (memory != 0 && memory < size)
        size = memory;
    // Never more than the archive still holds: a damaged packed size asks
    // for gigabytes that are not there.
    uint32_t left = bytes_left_in_source(FALLBACK_INPUT_BUFFER);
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

void init_bit_reader()
{
    bit_window = 0;
    reserve_byte = 0;
    reserve_bits = 0;
    drop_bits(16);
}

void drop_bits(unsigned count)
{
    while (count > reserve_bits) {
        // Move the whole reserve into the window, then fetch the next byte.
        count -= reserve_bits;
        bit_window = static_cast<uint16_t>(bit_window << reserve_bits | reserve_byte >> (8 - reserve_bits));
        if (packed_remaining != 0) {
            --packed_remaining;
            reserve_byte = next_packed_byte();
        } else {
            reserve_byte = 0;
        }
        reserve_bits = 8;
    }
    reserve_bits = static_cast<uint8_t>(reserve_bits - count);
    bit_window = static_cast<uint16_t>(bit_window << count | reserve_byte >> (8 - count));
    reserve_byte = static_cast<uint8_t>(reserve_byte << count);
}

uint16_t take_bits(unsigned count)
{
    uint16_t bits = static_cast<uint16_t>(bit_window >> (16 - count));
    drop_bits(count);
    return bits;
}

// ---- The dictionary loop -------------------------------------------------------

namespace {

// One byte more in the ring; a full ring goes out in one write.
inline void advance()
{
    if (++dictionary_pos == dictionary_size) {
        write_with_crc(dictionary, dictionary_size, target_stream);
        dictionary_pos = 0;
    }
}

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
    dictionary = static_cast<unsigned char*>(malloc(dictionary_size));
    if (dictionary == nullptr)
        platform::exit_process(errno);
    memset(dictionary, 0x20, dictionary_size);

    if (!prepare_input_buffer(job->packed_size)) {
        release_buffers();
        entry_error = true;
        return DECODE_FAILED;
    }

    job->routines.start_method();

    const uint32_t mask = dictionary_size - 1;
    const unsigned length_offset = job->method_index == METHOD_LZS ? 254 : 253;
    decoded_count = 0;
    dictionary_pos = 0;
    // Counted in 64 bits as well, so that a match carrying decoded_count
    // past 2^32 cannot send the loop round again. A failed write ends the
    // entry at once: there is no point in decoding onto a full disk.
    uint64_t produced = 0;
    if (original_size != 0) {
        do {
            unsigned symbol = job->routines.read_symbol();
            unsigned length = 1;
            if (symbol <= 255) {
                dictionary[dictionary_pos] = static_cast<unsigned char>(symbol);
                advance();
            } else {
                length = symbol - length_offset;
                unsigned distance = job->routines.read_distance();
                // Byte by byte: a match that overlaps its own output
                // repeats the last distance + 1 bytes.
                uint32_t from = (dictionary_pos - distance - 1) & mask;
                for (unsigned i = 0; i < length; ++i) {
                    dictionary[dictionary_pos] = dictionary[(from + i) & mask];
                    advance();
                }
            }
            decoded_count += length;
            produced += length;
            report_progress(decoded_count);
            if (running.load(std::memory_order_relaxed) == 0) {
                release_buffers();
                return DECODE_ABORTED;
            }
        } while (produced < original_size && !entry_error);
        if (dictionary_pos != 0 && !entry_error)
            write_with_crc(dictionary, dictionary_pos, target_stream);
    }
    release_buffers();
    return entry_error ? DECODE_FAILED : DECODE_DONE;
}
