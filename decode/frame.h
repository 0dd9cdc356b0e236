// The decoder frame: what every compressed method shares.
//
// A method turns packed bits into symbols and distances through three
// routines (MethodRoutines); the frame does the rest: the input buffer over
// the archive stream, the bit reader, the sliding dictionary in which
// literals and matches become output, the writes with the running CRC-16,
// progress and the abort check. The state is process-wide and serves one
// entry at a time, on the worker thread.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "decode/bit_reader.h"

// Method indexes, the positions in method_ids (extract/worker.h).
enum {
    METHOD_LH0 = 0,
    METHOD_FIRST_DECODED = 1,  // -lh1- ...
    METHOD_LZS = 8,
    METHOD_LAST_DECODED = 9,   // ... -lz5-
    METHOD_LZ4 = 10,
    METHOD_LHD = 11,
    METHOD_COUNT = 12,
};

struct MethodRoutines {
    uint16_t (*read_symbol)();    // 0-255 literal, 256 and up a match
    uint16_t (*read_distance)();  // the match starts distance + 1 bytes back
    void (*start_method)();       // resets the method, primes the bit reader
    // Optional: the dictionary loop compiled with this method's routines
    // inlined (see dictionary_loop.h). When null, the frame's own loop
    // calls the three routines above.
    int (*run_loop)(uint32_t original_size, unsigned length_offset);
};

struct DecodeJob {
    uint32_t dictionary_size;  // set by the frame: 1 << dictionary_bits
    MethodRoutines routines;   // set by the frame from method_routine_table
    FILE* source_stream;       // the archive, at the entry's first packed byte
    FILE* target_stream;       // the output file
    uint32_t original_size;
    uint32_t packed_size;
    int dictionary_bits;       // 11 to 16
    int method_index;          // 1 to 9
};

// The routines of each method index; index 0 and rows of methods not built
// in are all null. Writable, so that a method can be installed at run time.
extern MethodRoutines method_routine_table[METHOD_LAST_DECODED + 1];

// True when the frame can decode the method: its three routines are there.
bool method_available(int method_index);

// ---- CRC-16 ------------------------------------------------------------

extern uint16_t crc16;              // of the bytes written for this entry
// crc16_lookup is the first of eight tables that take eight bytes a step.
extern uint16_t crc16_slices[8][256];
extern uint16_t (&crc16_lookup)[256];

// Builds the tables, and sets crc16_folding when the processor can fold
// (multiply without carries); a test may clear it to try the tables alone.
void build_crc16_lookup();
extern bool crc16_folding;
void crc16_update(const unsigned char* bytes, uint32_t length);
// crc16_update, then one write; a short write sets entry_error.
void write_with_crc(const unsigned char* bytes, uint32_t length, FILE* stream);

// Set when the current entry cannot have come out right for a reason the
// CRC may not show: a write to the output failed, the stored data ended
// early, the decoder needed bits beyond the packed data, or no buffer
// could be had. Cleared when an entry starts.
extern bool entry_error;

// ---- Decoding ------------------------------------------------------------

enum { DECODE_DONE = 0, DECODE_ABORTED = 1, DECODE_FAILED = 2 };

// Decodes one entry into job->target_stream. DECODE_ABORTED when `running`
// was cleared, DECODE_FAILED (with entry_error set) when the method is not
// there, no input buffer could be allocated, a write failed or the method
// found its packed data damaged beyond decoding or too short. Afterwards
// crc16 holds the CRC-16 of everything written.
int decode_entry(DecodeJob* job);

// Allocates and fills the input buffer for an entry of `packed_size`
// packed bytes: at most INPUT_BUFFER_LIMIT bytes, and never more than the
// archive still holds. Cuts packed_remaining down to what the archive
// holds; false when not even a fallback size can be allocated.
enum : uint32_t { INPUT_BUFFER_LIMIT = 65536 };
bool prepare_input_buffer(uint32_t packed_size);

// The next byte of the input buffer, refilled from the archive stream when
// used up; for methods that read whole bytes.
uint8_t next_packed_byte();

// ---- State the methods read ------------------------------------------------

// The ring, dictionary_size bytes, and behind it room for the dictionary
// loop to finish a match before it writes the ring out.
extern unsigned char* dictionary;
enum { DICTIONARY_SLACK = 512 };
extern uint32_t dictionary_pos;    // where the next output byte goes
extern uint32_t decoded_count;     // bytes of this entry produced so far
extern uint32_t packed_remaining;  // packed bytes not yet taken by the bit reader
extern uint16_t dictionary_bits;   // of the current entry
extern uint32_t dictionary_size;   // 1 << dictionary_bits
extern uint32_t input_buffer_size;
extern uint32_t input_buffer_pos;
extern FILE* target_stream;        // the current entry's output
