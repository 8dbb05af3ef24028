// The key update shares the CRC-32 table of the extractor, so decryption
// costs two table look-ups and a multiplication per byte.
#include "crypt/traditional.h"

#include "base/crc32.h"

CryptKeysRecord CryptKeys;

constexpr uint32_t KEY0_START = 0x12345678u;
constexpr uint32_t KEY1_START = 0x23456789u;
constexpr uint32_t KEY2_START = 0x34567890u;
constexpr uint32_t KEY1_MULTIPLIER = 134775813u;

void initKeys(const char* password) {
    CryptKeys.key0 = KEY0_START;
    CryptKeys.key1 = KEY1_START;
    CryptKeys.key2 = KEY2_START;
    for (const char* p = password; *p; ++p) updateKeys(uint8_t(*p));
}

void updateKeys(uint8_t plain) {
    CryptKeys.key0 = crcTable[(CryptKeys.key0 ^ plain) & 0xFF] ^ (CryptKeys.key0 >> 8);
    CryptKeys.key1 = (CryptKeys.key1 + (CryptKeys.key0 & 0xFF)) * KEY1_MULTIPLIER + 1;
    CryptKeys.key2 = crcTable[(CryptKeys.key2 ^ (CryptKeys.key1 >> 24)) & 0xFF] ^ (CryptKeys.key2 >> 8);
}

uint8_t keystreamByte() {
    uint32_t t = (CryptKeys.key2 | 2) & 0xFFFF;
    return uint8_t((t * (t ^ 1)) >> 8);
}

void decryptChunk(uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        bytes[i] = uint8_t(bytes[i] ^ keystreamByte());
        updateKeys(bytes[i]);
    }
}
