#include "base/crc32.h"
#include "base/opaque.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <wmmintrin.h>
#endif

uint32_t crcTable[256];

#if defined(__x86_64__)
// Set by buildCrcTable when the processor multiplies without carries.
static bool crcUseCarrylessMultiply;
#endif

// crcSliceTable[k - 1][b] advances the register over byte b followed by k zero bytes.
static uint32_t crcSliceTable[7][256];

void buildCrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crcTable[i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = crcTable[i];
        for (int k = 0; k < 7; ++k) {
            c = (c >> 8) ^ crcTable[c & 0xFF];
            crcSliceTable[k][i] = c;
        }
    }
#if defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    crcUseCarrylessMultiply = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_PCLMUL) && (edx & bit_SSE2);
#endif
}

#if defined(__x86_64__)
// x86-64 processors from 2010 on multiply without carries (PCLMULQDQ): the
// data is folded 64 bytes a step into four 128-bit remainders, which are
// folded into one and reduced to the CRC (Barrett). The constants are powers
// of x modulo the polynomial, bit-reflected as the register is: x^(4*128+64)
// and x^(4*128) for the four-block fold, x^(128+64) and x^128 for one block,
// x^64 for 64 bits, then the polynomial and its Barrett quotient x^64 / P.
// About ten times the table's pace, so the CRC stays a small share of an
// extraction; processors without it take the tables.
#define CLMUL_TARGET __attribute__((target("pclmul,sse2")))

CLMUL_TARGET static inline __m128i load(const uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x times the two halves of k, folded onto next.
CLMUL_TARGET static inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

CLMUL_TARGET static uint32_t crcFold(uint32_t crc, const uint8_t* p, uint32_t blocks) {
    const __m128i fold4 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i fold1 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i polynomial = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    // blocks: 16-byte blocks, at least four.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    for (blocks -= 4; blocks >= 4; blocks -= 4, p += 64) {
        x0 = fold(x0, fold4, load(p));
        x1 = fold(x1, fold4, load(p + 16));
        x2 = fold(x2, fold4, load(p + 32));
        x3 = fold(x3, fold4, load(p + 48));
    }
    x0 = fold(fold(fold(x0, fold1, x1), fold1, x2), fold1, x3);
    for (; blocks > 0; --blocks, p += 16) x0 = fold(x0, fold1, load(p));
    // 128 bits to 64, then to 32.
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, fold1, 0x10));
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, low32), fold64, 0x00));
    __m128i quotient = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, low32), polynomial, 0x10), low32);
    x0 = _mm_xor_si128(x0, _mm_clmulepi64_si128(quotient, polynomial, 0x00));
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x0, 4)));
}
#endif

uint32_t crcUpdateRegister(uint32_t crc, const uint8_t* p, uint32_t n) {
#if defined(__x86_64__)
    if (crcUseCarrylessMultiply && n >= 64) {
        crc = crcFold(crc, p, n / 16);
        p += n & ~15u;
        n &= 15;
    }
#endif
    // The slices through a register: one absolute address (one relocation
    // of the 32-bit stub) instead of one per slice, in instructions of the
    // same length.
    const uint32_t(*slice)[256] = opaque(crcSliceTable);
    while (n >= 8) {
        uint32_t low = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
        uint32_t high =
            uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
        crc = slice[6][low & 0xFF] ^ slice[5][(low >> 8) & 0xFF] ^ slice[4][(low >> 16) & 0xFF] ^
              slice[3][low >> 24] ^ slice[2][high & 0xFF] ^ slice[1][(high >> 8) & 0xFF] ^
              slice[0][(high >> 16) & 0xFF] ^ crcTable[high >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) crc = crcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}
