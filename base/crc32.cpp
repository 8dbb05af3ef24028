#include "base/crc32.h"

uint32_t crcTable[256];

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
}

uint32_t crcUpdateRegister(uint32_t crc, const uint8_t* p, uint32_t n) {
    while (n >= 8) {
        uint32_t low = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
        uint32_t high =
            uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
        crc = crcSliceTable[6][low & 0xFF] ^ crcSliceTable[5][(low >> 8) & 0xFF] ^
              crcSliceTable[4][(low >> 16) & 0xFF] ^ crcSliceTable[3][low >> 24] ^
              crcSliceTable[2][high & 0xFF] ^ crcSliceTable[1][(high >> 8) & 0xFF] ^
              crcSliceTable[0][(high >> 16) & 0xFF] ^ crcTable[high >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) crc = crcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}
