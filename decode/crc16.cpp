// The CRC-16 of the LZH format: reflected polynomial 0xA001, initial value
// 0, no final XOR. Every byte of output passes through here once.
#include <stdio.h>

#include "decode/frame.h"

uint16_t crc16;
uint16_t crc16_slices[8][256];
uint16_t (&crc16_lookup)[256] = crc16_slices[0];

void build_crc16_lookup()
{
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i;
        for (int k = 0; k < 8; ++k)
            v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
        crc16_lookup[i] = static_cast<uint16_t>(v);
    }
    // Table k advances a byte that still has k bytes after it.
    for (unsigned k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i) {
            unsigned v = crc16_slices[k - 1][i];
            crc16_slices[k][i] = static_cast<uint16_t>(crc16_lookup[v & 0xFF] ^ (v >> 8));
        }
}

void crc16_update(const unsigned char* bytes, uint32_t length)
{
    // Eight bytes a step: the CRC enters the first two, and each byte
    // goes through the table for the bytes that follow it.
    const uint16_t(*t)[256] = crc16_slices;
    uint16_t crc = crc16;
    for (; length >= 8; length -= 8, bytes += 8) {
        crc = static_cast<uint16_t>(t[7][(crc ^ bytes[0]) & 0xFF] ^ t[6][(crc >> 8) ^ bytes[1]] ^
                                    t[5][bytes[2]] ^ t[4][bytes[3]] ^ t[3][bytes[4]] ^
                                    t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]]);
    }
    for (uint32_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>(crc16_lookup[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    crc16 = crc;
}

void write_with_crc(const unsigned char* bytes, uint32_t length, FILE* stream)
{
    crc16_update(bytes, length);
    if (fwrite(bytes, 1, length, stream) != length)
        entry_error = true;
}

