// Match finders over one piece of input held whole in memory. Positions
// are indexes into that buffer; a match at `pos` starts `offset` bytes back
// (1 to max_offset) and is 3 to 256 bytes long. Both finders take every
// position in order, once: `find` looks for matches there and adds the
// position, `skip` only adds it (for the bytes inside a chosen match, and
// for the history in front of a piece, which matches may reach into).
//
// HashChains: for each 3-byte hash the most recent position, and for each
// position the previous one with the same hash. Adding is two stores; a
// search walks the chain up to `depth` candidates, newest first, and keeps
// the longest. Nothing is ever removed: candidates too far back end a walk.
//
// BinaryTrees: for each hash a binary search tree of the earlier positions
// with that hash, ordered by the bytes that follow them, newest at the
// root. Adding a position re-roots the tree at it while walking down, and
// the walk meets the best candidates of every length on the way, so it
// reports all lengths at once (what the optimal parse needs) for little
// more than the cost of the insertion.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace encode {

enum { MIN_MATCH = 3, MAX_MATCH = 256 };

struct Match {
    uint32_t length;
    uint32_t offset;
};

// Length of the common prefix of a and b, at most max.
inline unsigned common_length(const uint8_t* a, const uint8_t* b, unsigned max)
{
    unsigned length = 0;
    while (length + 8 <= max) {
        uint64_t x, y;
        memcpy(&x, a + length, 8);
        memcpy(&y, b + length, 8);
        if (x != y)
            return length + static_cast<unsigned>(__builtin_ctzll(x ^ y)) / 8;
        length += 8;
    }
    while (length < max && a[length] == b[length])
        ++length;
    return length;
}

inline uint32_t hash3(const uint8_t* p, unsigned bits)
{
    uint32_t v = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    return (v * 0x9E3779B1u) >> (32 - bits);
}

constexpr uint32_t NO_POS = UINT32_MAX;

// Hash bits for a buffer: 16, fewer for a small one (at least one head
// for each position: fewer cost the lazy levels 2 % on small text files),
// so that a small file does not pay for clearing a large table.
inline unsigned hash_bits(size_t size)
{
    unsigned bits = 10;
    while (bits < 16 && (size_t{1} << bits) < size)
        ++bits;
    return bits;
}

class HashChains {
public:
    HashChains(const uint8_t* data, size_t size, uint32_t max_offset)
        : data_(data), max_offset_(max_offset), bits_(hash_bits(size)), head_(size_t{1} << bits_, NO_POS),
          prev_(new uint32_t[size])  // each entry is written when its position is added
    {
    }

    // Adds pos (which needs MIN_MATCH bytes from it).
    void skip(size_t pos)
    {
        uint32_t& head = head_[hash3(data_ + pos, bits_)];
        prev_[pos] = head;
        head = static_cast<uint32_t>(pos);
    }

    // The matches at pos met on the walk that are longer than all before
    // them (so each is the nearest of its length), up to max_length bytes,
    // stopping at the first of `nice` bytes; adds pos. Returns how many were
    // written to `out`, which has room for MAX_MATCH.
    unsigned find_all(size_t pos, unsigned max_length, unsigned nice, unsigned depth, Match* out)
    {
        uint32_t& head = head_[hash3(data_ + pos, bits_)];
        uint32_t candidate = head;
        prev_[pos] = candidate;
        head = static_cast<uint32_t>(pos);
        unsigned best = MIN_MATCH - 1, found = 0;
        const uint8_t* here = data_ + pos;
        nice = std::min(nice, max_length);
        while (candidate < pos && pos - candidate <= max_offset_ && depth-- != 0) {
            const uint8_t* there = data_ + candidate;
            if (there[best] == here[best] && there[0] == here[0]) {
                unsigned length = common_length(here, there, max_length);
                if (length > best) {
                    best = length;
                    out[found++] = {length, static_cast<uint32_t>(pos - candidate)};
                    if (length >= nice)
                        break;
                }
            }
            candidate = prev_[candidate];
        }
        return found;
    }

    // The longest match at pos of at most max_length bytes, stopping at
    // the first of `nice` bytes; adds pos. Length 0 when none is found.
    Match find(size_t pos, unsigned max_length, unsigned nice, unsigned depth)
    {
        uint32_t& head = head_[hash3(data_ + pos, bits_)];
        uint32_t candidate = head;
        prev_[pos] = candidate;
        head = static_cast<uint32_t>(pos);
        Match best = {MIN_MATCH - 1, 0};
        const uint8_t* here = data_ + pos;
        nice = std::min(nice, max_length);
        while (candidate < pos && pos - candidate <= max_offset_ && depth-- != 0) {
            const uint8_t* there = data_ + candidate;
            if (there[best.length] == here[best.length] && there[0] == here[0]) {
                unsigned length = common_length(here, there, max_length);
                if (length > best.length) {
                    best = {length, static_cast<uint32_t>(pos - candidate)};
                    if (length >= nice)
                        break;
                }
            }
            candidate = prev_[candidate];
        }
        if (best.length < MIN_MATCH)
            best.length = 0;
        return best;
    }

private:
    const uint8_t* data_;
    uint32_t max_offset_;
    unsigned bits_;
    std::vector<uint32_t> head_;
    std::unique_ptr<uint32_t[]> prev_;
};

class BinaryTrees {
public:
    BinaryTrees(const uint8_t* data, size_t size, uint32_t max_offset)
        : data_(data), max_offset_(max_offset), bits_(hash_bits(size)), head_(size_t{1} << bits_, NO_POS),
          child_(new uint32_t[2 * size])  // a position's children are written when it is added
    {
    }

    // Adds pos and writes to `out` the matches met on the way, in
    // increasing length (each the nearest of its length); returns how many.
    // `out` has room for MAX_MATCH entries.
    unsigned find(size_t pos, unsigned max_length, unsigned nice, unsigned depth, Match* out)
    {
        return walk(pos, max_length, nice, depth, out);
    }

    void skip(size_t pos, unsigned max_length, unsigned nice, unsigned depth)
    {
        walk(pos, max_length, nice, depth, nullptr);
    }

private:
    unsigned walk(size_t pos, unsigned max_length, unsigned nice, unsigned depth, Match* out)
    {
        uint32_t& head = head_[hash3(data_ + pos, bits_)];
        uint32_t candidate = head;
        head = static_cast<uint32_t>(pos);
        uint32_t* less = &child_[2 * pos];      // where the next smaller node goes
        uint32_t* greater = &child_[2 * pos + 1];
        unsigned less_length = 0, greater_length = 0;  // prefixes known to be shared
        unsigned best = MIN_MATCH - 1;
        unsigned found = 0;
        const uint8_t* here = data_ + pos;
        nice = std::min(nice, max_length);
        while (candidate < pos && pos - candidate <= max_offset_ && depth-- != 0) {
            const uint8_t* there = data_ + candidate;
            unsigned length = std::min(less_length, greater_length);
            if (there[length] == here[length]) {
                length = length + 1 + common_length(here + length + 1, there + length + 1,
                                                    max_length - length - 1);
                if (length > best) {
                    best = length;
                    if (out)
                        out[found++] = {length, static_cast<uint32_t>(pos - candidate)};
                    if (length >= nice) {
                        // As good as it gets: pos takes over the candidate's subtrees.
                        *less = child_[2 * candidate];
                        *greater = child_[2 * candidate + 1];
                        return found;
                    }
                }
            }
            if (there[length] < here[length]) {
                *less = candidate;
                less = &child_[2 * candidate + 1];
                less_length = length;
            } else {
                *greater = candidate;
                greater = &child_[2 * candidate];
                greater_length = length;
            }
            candidate = *(there[length] < here[length] ? less : greater);
        }
        *less = NO_POS;
        *greater = NO_POS;
        return found;
    }

    const uint8_t* data_;
    uint32_t max_offset_;
    unsigned bits_;
    std::vector<uint32_t> head_;
    std::unique_ptr<uint32_t[]> child_;
};

}  // namespace encode
