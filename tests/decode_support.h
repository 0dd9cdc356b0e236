// Decoding one entry from bytes in memory, for the decoder tests.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "decode/frame.h"
#include "test_support.h"

namespace decode_support {

// An output stream that records each write.
struct Sink {
    std::string data;
    std::vector<size_t> writes;
    bool fail = false;
};

inline ssize_t sink_write(void* cookie, const char* bytes, size_t count)
{
    Sink* sink = static_cast<Sink*>(cookie);
    if (sink->fail)
        return 0;
    sink->data.append(bytes, count);
    sink->writes.push_back(count);
    return static_cast<ssize_t>(count);
}

struct Decoded {
    int result;
    std::string out;
    std::vector<size_t> writes;
    uint16_t crc;
    bool error;
    DecodeJob job;
};

// Runs decode_entry over `packed` (the archive stream), of which the
// entry takes packed_size bytes.
inline Decoded decode(int method_index, int bits, uint32_t original_size, const std::string& packed,
                      uint32_t packed_size, bool failing_output = false)
{
    build_crc16_lookup();
    Sink sink;
    sink.fail = failing_output;
    cookie_io_functions_t io = {nullptr, sink_write, nullptr, nullptr};
    FILE* target = fopencookie(&sink, "w", io);
    setvbuf(target, nullptr, _IONBF, 0);  // every write reaches the sink as it is
    FILE* source = test_support::stream_of(packed);

    DecodeJob job = {};
    job.source_stream = source;
    job.target_stream = target;
    job.original_size = original_size;
    job.packed_size = packed_size;
    job.dictionary_bits = bits;
    job.method_index = method_index;
    Decoded d;
    d.result = decode_entry(&job);
    d.crc = crc16;
    d.error = entry_error;
    d.job = job;
    fclose(target);
    fclose(source);
    d.out = sink.data;
    d.writes = sink.writes;
    return d;
}

// Writes bits most significant first, as the packed streams are read.
class BitWriter {
public:
    BitWriter& put(uint32_t value, unsigned width)
    {
        for (unsigned i = width; i-- > 0;) {
            if (used_ % 8 == 0)
                bytes_.push_back('\0');
            if ((value >> i) & 1)
                bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (used_ % 8)));
            ++used_;
        }
        return *this;
    }
    const std::string& bytes() const { return bytes_; }
    size_t bit_count() const { return used_; }

private:
    std::string bytes_;
    size_t used_ = 0;
};

}  // namespace decode_support
