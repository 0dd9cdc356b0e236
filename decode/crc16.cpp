// The CRC-16 of the LZH format: reflected polynomial 0xA001, initial value
// 0, no final XOR. Every byte of output passes through here once.
//
// Two ways, the same result: eight tables that take eight bytes a step,
// and, where the processor multiplies without carries (PCLMULQDQ, asked
// once through cpuid when the tables are built), folding 16 bytes a step.
//
// Folding: take 16 bytes as a polynomial X whose first byte holds the
// highest terms (the CRC reads each byte from its lowest bit, so the low
// 64-bit half L comes first and X = L x^64 + H). X followed by the next 16
// bytes D is X x^128 + D, which modulo the CRC polynomial P equals
// L (x^192 mod P) + H (x^128 mod P) + D: two carry-less products and two
// XORs, and the result is again 16 bytes with the same CRC as everything
// folded so far. The table method takes the last 16 bytes and the tail.
// The constants are x^191 and x^127 mod P, bit-reversed into the top of a
// 64-bit word: a product of two bit-reversed values lands one place lower
// than the bit-reversed product, and the missing factor x makes up for it.
#include <stdio.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define CRC16_CAN_FOLD 1
#endif

#include "decode/frame.h"

uint16_t crc16;
uint16_t crc16_slices[8][256];
uint16_t (&crc16_lookup)[256] = crc16_slices[0];
bool crc16_folding;

#ifdef CRC16_CAN_FOLD
namespace {

// On i686 the stack is only 4-byte aligned (Windows threads in particular),
// and 16-byte values may be spilled to it.
#ifdef __i386__
#define FOLD_STACK __attribute__((force_align_arg_pointer))
#else
#define FOLD_STACK
#endif

// Folds `length` bytes (a multiple of 16, at least 16), the CRC so far
// entering the first two, into the 16 bytes of `last`.
__attribute__((target("pclmul,sse2"))) FOLD_STACK void fold16(const unsigned char* bytes, uint32_t length,
                                                              uint16_t crc, unsigned char* last)
{
    const __m128i k = _mm_set_epi64x(static_cast<long long>(0xC100000000000000ull),   // x^127 mod P, for H
                                     static_cast<long long>(0xCCD0000000000000ull));  // x^191 mod P, for L
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), _mm_cvtsi32_si128(crc));
    for (uint32_t i = 16; i < length; i += 16) {
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        x = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), d);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x);
}

bool processor_folds()
{
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (d & bit_SSE2);
}

}  // namespace
#endif

void build_crc16_lookup()
{
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i;
        for (int k = 0; k < 8; ++k)
            v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
        crc16_lookup[i] = static_cast<uint16_t>(v);
    }
#ifdef CRC16_CAN_FOLD
    crc16_folding = processor_folds();
#endif
    // Table k advances a byte that still has k bytes after it.
    for (unsigned k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i) {
            unsigned v = crc16_slices[k - 1][i];
            crc16_slices[k][i] = static_cast<uint16_t>(crc16_lookup[v & 0xFF] ^ (v >> 8));
        }
}

namespace {

uint16_t update_by_tables(const unsigned char* bytes, uint32_t length, uint16_t crc)
{
    // Eight bytes a step: the CRC enters the first two, and each byte
    // goes through the table for the bytes that follow it.
    const uint16_t(*t)[256] = crc16_slices;
    for (; length >= 8; length -= 8, bytes += 8) {
        crc = static_cast<uint16_t>(t[7][(crc ^ bytes[0]) & 0xFF] ^ t[6][(crc >> 8) ^ bytes[1]] ^
                                    t[5][bytes[2]] ^ t[4][bytes[3]] ^ t[3][bytes[4]] ^
                                    t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]]);
    }
    for (uint32_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>(crc16_lookup[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

}  // namespace

void crc16_update(const unsigned char* bytes, uint32_t length)
{
    uint16_t crc = crc16;
#ifdef CRC16_CAN_FOLD
    if (crc16_folding && length >= 32) {
        unsigned char last[16];
        uint32_t folded = length & ~15u;
        fold16(bytes, folded, crc, last);
        crc = update_by_tables(last, 16, 0);
        bytes += folded;
        length -= folded;
    }
#endif
    crc16 = update_by_tables(bytes, length, crc);
}

void write_with_crc(const unsigned char* bytes, uint32_t length, FILE* stream)
{
    crc16_update(bytes, length);
    if (fwrite(bytes, 1, length, stream) != length)
        entry_error = true;
}

