// Building LZH headers and archives byte by byte for the tests.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace lzh {

inline void put16(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}

inline void put32(std::string& s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// CRC-16 of the LZH format, computed the slow way, independent of the
// decoder's table.
inline uint16_t crc16_of(const std::string& data)
{
    uint16_t crc = 0;
    for (unsigned char c : data) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

struct Extended {
    unsigned char type;
    std::string data;
};

// The fields up to offset 20 that every level shares.
struct Common {
    std::string method = "-lh0-";
    uint32_t packed = 0;
    uint32_t original = 0;
    uint32_t stamp = 0;
    unsigned char attribute = 0x20;
};

// Level 0: S, checksum, common fields, level 0, n, name, then `tail`
// (CRC, OS id and whatever else the header should carry).
inline std::string level0(const Common& c, const std::string& name, const std::string& tail,
                          unsigned char level = 0)
{
    std::string h;
    h += '\0';  // S, filled in below
    h += '\0';  // checksum, never checked
    h += c.method;
    put32(h, c.packed);
    put32(h, c.original);
    put32(h, c.stamp);
    h += static_cast<char>(c.attribute);
    h += static_cast<char>(level);
    h += static_cast<char>(name.size());
    h += name;
    h += tail;
    h[0] = static_cast<char>(h.size() - 2);
    return h;
}

inline std::string crc_tail(uint16_t crc)
{
    std::string t;
    put16(t, crc);
    return t;
}

// Level 1: base header with CRC, OS id and the first extended length; the
// extended headers follow it and `packed` is increased by their length.
inline std::string level1(Common c, const std::string& name, uint16_t crc, char os,
                          const std::vector<Extended>& extended = {})
{
    std::string ext;
    for (const Extended& e : extended) {
        ext += static_cast<char>(e.type);
        ext += e.data;
        ext.append(2, '\0');  // next length, patched below
    }
    std::string tail;
    put16(tail, crc);
    tail += os;
    c.packed += static_cast<uint32_t>(ext.size());
    put16(tail, extended.empty() ? 0 : static_cast<uint32_t>(extended[0].data.size() + 3));
    // Each extended header's last two bytes announce the next one.
    size_t at = 0;
    for (size_t i = 0; i < extended.size(); ++i) {
        size_t length = extended[i].data.size() + 3;
        uint32_t next = i + 1 < extended.size() ? static_cast<uint32_t>(extended[i + 1].data.size() + 3) : 0;
        ext[at + length - 2] = static_cast<char>(next & 0xFF);
        ext[at + length - 1] = static_cast<char>(next >> 8);
        at += length;
    }
    return level0(c, name, tail, 1) + ext;
}

// Level 2: the whole header with its extended headers.
inline std::string level2(const Common& c, uint16_t crc, char os, const std::vector<Extended>& extended)
{
    std::string h;
    put16(h, 0);  // T, filled in below
    h += c.method;
    put32(h, c.packed);
    put32(h, c.original);
    put32(h, c.stamp);
    h += static_cast<char>(c.attribute);
    h += '\2';
    put16(h, crc);
    h += os;
    put16(h, extended.empty() ? 0 : static_cast<uint32_t>(extended[0].data.size() + 3));
    for (size_t i = 0; i < extended.size(); ++i) {
        h += static_cast<char>(extended[i].type);
        h += extended[i].data;
        put16(h, i + 1 < extended.size() ? static_cast<uint32_t>(extended[i + 1].data.size() + 3) : 0);
    }
    h[0] = static_cast<char>(h.size() & 0xFF);
    h[1] = static_cast<char>(h.size() >> 8);
    return h;
}

// A stored entry (level 0 unless said otherwise) with its data.
inline std::string stored_entry(const std::string& name, const std::string& data, int level = 0,
                                const std::string& method = "-lh0-")
{
    Common c;
    c.method = method;
    c.packed = static_cast<uint32_t>(data.size());
    c.original = static_cast<uint32_t>(data.size());
    c.stamp = 0x2A210000;  // 2001-01-01 00:00
    uint16_t crc = crc16_of(data);
    std::string h;
    if (level == 0)
        h = level0(c, name, crc_tail(crc));
    else if (level == 1)
        h = level1(c, name, crc, 'M');
    else
        h = level2(c, crc, 'M', {{0x01, name}});
    return h + data;
}

}  // namespace lzh
