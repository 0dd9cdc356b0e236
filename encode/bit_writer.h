// The bit writer: the mirror of the decoder's bit reader. Bits go out most
// significant first. `pending` holds `count` bits (0 to 31) not yet stored,
// right-aligned; whenever 32 are there they go to the first `used` bytes of
// `bytes`, so the stream is those bytes followed by the low `count` bits of
// `pending`, highest first. `bytes` grows by doubling, ahead of `used`
// (and is not cleared: only the used bytes are ever read).
#pragma once

#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

namespace encode {

class BitWriter {
public:
    // Appends the low `width` bits of value (0 to 24 bits).
    void put(uint32_t value, unsigned width)
    {
        pending_ = (pending_ << width) | (value & ((1u << width) - 1));
        count_ += width;
        if (count_ >= 32) {
            count_ -= 32;
            uint32_t word = static_cast<uint32_t>(pending_ >> count_);
            if (used_ + 4 > capacity_)
                grow(used_ + 4);
            uint8_t* out = bytes_.get() + used_;
            out[0] = static_cast<uint8_t>(word >> 24);
            out[1] = static_cast<uint8_t>(word >> 16);
            out[2] = static_cast<uint8_t>(word >> 8);
            out[3] = static_cast<uint8_t>(word);
            used_ += 4;
        }
    }

    // Bits written so far.
    uint64_t bit_count() const { return used_ * 8ull + count_; }

    // The bytes, the last one filled up with zero bits.
    std::vector<uint8_t> finish()
    {
        flush_whole_bytes();
        if (count_ != 0)
            push(static_cast<uint8_t>(pending_ << (8 - count_)));
        count_ = 0;
        pending_ = 0;
        return take_all();
    }

    // Takes out the whole bytes written so far; fewer than 8 bits stay.
    std::vector<uint8_t> take_bytes()
    {
        flush_whole_bytes();
        return take_all();
    }

    // Appends bits [from, to) of `stream` (bytes as finish() gives them).
    void append(const std::vector<uint8_t>& stream, uint64_t from, uint64_t to)
    {
        for (; from < to && from % 8 != 0; ++from)
            put(stream[from / 8] >> (7 - from % 8), 1);
        const uint8_t* bytes = stream.data() + from / 8;
        size_t whole = static_cast<size_t>((to - from) / 8);
        if (count_ % 8 == 0) {
            flush_whole_bytes();
            if (used_ + whole > capacity_)
                grow(used_ + whole);
            if (whole != 0)
                memcpy(bytes_.get() + used_, bytes, whole);
            used_ += whole;
        } else {
            for (size_t i = 0; i < whole; ++i)
                put(bytes[i], 8);
        }
        unsigned rest = static_cast<unsigned>((to - from) % 8);
        if (rest != 0)
            put(bytes[whole] >> (8 - rest), rest);
    }

private:
    void grow(size_t needed)
    {
        size_t capacity = capacity_ < 4096 ? 8192 : 2 * capacity_;
        while (capacity < needed)
            capacity *= 2;
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[capacity]);
        if (used_ != 0)
            memcpy(bytes.get(), bytes_.get(), used_);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }

    void push(uint8_t byte)
    {
        if (used_ == capacity_)
            grow(used_ + 1);
        bytes_[used_++] = byte;
    }

    std::vector<uint8_t> take_all()
    {
        std::vector<uint8_t> taken(bytes_.get(), bytes_.get() + used_);
        used_ = 0;
        return taken;
    }

    void flush_whole_bytes()
    {
        for (; count_ >= 8; count_ -= 8)
            push(static_cast<uint8_t>(pending_ >> (count_ - 8)));
    }

    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0;
    size_t used_ = 0;
    uint64_t pending_ = 0;
    unsigned count_ = 0;
};

}  // namespace encode
