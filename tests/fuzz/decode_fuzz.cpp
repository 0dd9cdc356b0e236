// Fuzz target: the decoder frame with every compressed method on hostile
// packed data, decoding into memory.
//
// Input: one byte choosing the method (-lh1- to -lz5-); one byte whose low
// four bits shift the original size right and whose high four bits say how
// many of the input's last bytes lie in the stream behind the entry's packed
// data; three bytes of original size (little-endian); then the stream.
//
// Whatever the result, the frame may never write more than the original
// size, a success must have written exactly that, and the CRC it reports
// must be the CRC-16 of the bytes it wrote, computed here on its own.
//
// The sizes are bounded so that no run takes long, and libFuzzer's own
// timeout and memory limit stay the judges of hangs and runaway
// allocations: the original size is at most 1 MiB, and at most 16 times the
// packed size plus 1 KiB. A few packed bytes can legitimately give a
// megabyte (a tree with one symbol costs no bits), and long outputs would
// leave the fuzzer little time for anything else (the adaptive methods
// spend most of it per byte).
//
//   bash scripts/fuzz.sh decode [SECONDS]
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

#include "app/sfx_app.h"
#include "decode/frame.h"
#include "extract/worker.h"

namespace {

const uint32_t LARGEST_ENTRY = 1u << 20;

uint16_t crc_table[256];

// CRC-16 (polynomial 0x8005, reflected, initial value 0), bit by bit into
// a table of our own.
void build_crc_table()
{
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k)
            c = static_cast<uint16_t>(c & 1 ? (c >> 1) ^ 0xA001 : c >> 1);
        crc_table[i] = c;
    }
}

// Output the decoder may still produce once it has taken the last packed
// byte; then the abort button stops it. Past its packed data a decoder
// reads zero bits, which decode as valid symbols up to the original size;
// a valid stream rarely has more than a few hundred bytes to go at that
// point, and one that has more merely ends as aborted (the checks hold).
const size_t DRY_OUTPUT = 16 * 1024;

struct Sink {
    unsigned char* bytes;  // LARGEST_ENTRY bytes
    size_t size;
    size_t limit;          // the entry's original size
    size_t dry_from;       // output when the packed data was used up, or SIZE_MAX
};

ssize_t sink_write(void* cookie, const char* bytes, size_t count)
{
    Sink* sink = static_cast<Sink*>(cookie);
    if (count > sink->limit - sink->size) {
        fprintf(stderr, "decoder wrote %zu bytes of an entry of %zu\n", sink->size + count, sink->limit);
        abort();
    }
    memcpy(sink->bytes + sink->size, bytes, count);
    if (packed_remaining == 0 && sink->dry_from == SIZE_MAX)
        sink->dry_from = sink->size;
    sink->size += count;
    if (sink->dry_from != SIZE_MAX && sink->size - sink->dry_from > DRY_OUTPUT)
        running = 0;
    return static_cast<ssize_t>(count);
}

unsigned char* output;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    build_crc_table();
    build_crc16_lookup();
    output = static_cast<unsigned char*>(malloc(LARGEST_ENTRY));
    return output == nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    int method = METHOD_FIRST_DECODED + data[0] % (METHOD_LAST_DECODED - METHOD_FIRST_DECODED + 1);
    if (!method_available(method))
        return 0;
    size_t stream_size = size - 5;
    size_t behind = data[1] >> 4 < stream_size ? data[1] >> 4 : stream_size;
    size_t packed_size = stream_size - behind;
    uint32_t original_size = (data[2] | data[3] << 8 | data[4] << 16) >> (data[1] & 15);
    if (original_size > 16 * packed_size + 1024)
        original_size = static_cast<uint32_t>(16 * packed_size + 1024);
    if (original_size > LARGEST_ENTRY)
        original_size = LARGEST_ENTRY;

    Sink sink = {output, 0, original_size, SIZE_MAX};
    cookie_io_functions_t io = {nullptr, sink_write, nullptr, nullptr};
    FILE* target = fopencookie(&sink, "wb", io);
    if (target != nullptr)
        setvbuf(target, nullptr, _IONBF, 0);  // every write reaches the sink as it is made
    FILE* source = fmemopen(const_cast<uint8_t*>(data + 5), stream_size, "rb");
    if (target == nullptr || source == nullptr)
        abort();

    DecodeJob job = {};
    job.source_stream = source;
    job.target_stream = target;
    job.original_size = original_size;
    job.packed_size = static_cast<uint32_t>(packed_size);
    job.dictionary_bits = method_dictionary_bits[method];
    job.method_index = method;
    running = 1;
    int result = decode_entry(&job);
    uint16_t reported = crc16;
    if (fclose(target) != 0)
        abort();
    fclose(source);

    if (result == DECODE_DONE && sink.size != original_size) {
        fprintf(stderr, "%s: success with %zu bytes of %u\n", method_ids[method], sink.size, original_size);
        abort();
    }
    uint16_t crc = 0;
    for (size_t i = 0; i < sink.size; ++i)
        crc = static_cast<uint16_t>(crc_table[(crc ^ output[i]) & 0xFF] ^ (crc >> 8));
    if (crc != reported) {
        fprintf(stderr, "%s: CRC %04x reported, %04x of the %zu bytes written\n", method_ids[method], reported, crc,
                sink.size);
        abort();
    }
    return 0;
}
