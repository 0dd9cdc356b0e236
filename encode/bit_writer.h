// The bit writer: the mirror of the decoder's bit reader. Bits go out most
// significant first. `pending` holds `count` bits (0 to 31) not yet stored,
// right-aligned; whenever 32 are there they go to `bytes`, so the stream is
// `bytes` followed by the low `count` bits of `pending`, highest first.
#pragma once

#include <stdint.h>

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
            uint8_t out[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
            bytes_.insert(bytes_.end(), out, out + 4);
        }
    }

    // Bits written so far.
    uint64_t bit_count() const { return bytes_.size() * 8ull + count_; }

    // The bytes, the last one filled up with zero bits.
    std::vector<uint8_t> finish()
    {
        for (; count_ >= 8; count_ -= 8)
            bytes_.push_back(static_cast<uint8_t>(pending_ >> (count_ - 8)));
        if (count_ != 0)
            bytes_.push_back(static_cast<uint8_t>(pending_ << (8 - count_)));
        count_ = 0;
        pending_ = 0;
        return std::move(bytes_);
    }

    // Takes out the whole bytes written so far; fewer than 8 bits stay.
    std::vector<uint8_t> take_bytes()
    {
        for (; count_ >= 8; count_ -= 8)
            bytes_.push_back(static_cast<uint8_t>(pending_ >> (count_ - 8)));
        std::vector<uint8_t> taken;
        taken.swap(bytes_);
        return taken;
    }

    // Appends `bits` bits of `stream` (bytes as finish() gives them).
    void append(const std::vector<uint8_t>& stream, uint64_t bits)
    {
        size_t whole = static_cast<size_t>(bits / 8);
        if (count_ % 8 == 0) {
            for (; count_ != 0; count_ -= 8)
                bytes_.push_back(static_cast<uint8_t>(pending_ >> (count_ - 8)));
            bytes_.insert(bytes_.end(), stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(whole));
        } else {
            for (size_t i = 0; i < whole; ++i)
                put(stream[i], 8);
        }
        unsigned rest = static_cast<unsigned>(bits % 8);
        if (rest != 0)
            put(stream[whole] >> (8 - rest), rest);
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t pending_ = 0;
    unsigned count_ = 0;
};

}  // namespace encode
