#include "crypt/traditional.h"

#include "extract/archive_input.h"
#include "extract/crc32.h"
#include "extract/local_header.h"
#include "platform/platform.h"
#include "startup/session.h"

CryptKeysRecord CryptKeys;

// The published start values and multiplier of the traditional encryption.
constexpr uint32_t KEY0_START = 0x12345678;
constexpr uint32_t KEY1_START = 0x23456789;
constexpr uint32_t KEY2_START = 0x34567890;
constexpr uint32_t KEY1_MULTIPLIER = 134775813;

void updateKeys(uint8_t plain) {
    CryptKeys.key0 = crcTable[(CryptKeys.key0 ^ plain) & 0xFF] ^ (CryptKeys.key0 >> 8);
    CryptKeys.key1 = (CryptKeys.key1 + (CryptKeys.key0 & 0xFF)) * KEY1_MULTIPLIER + 1;
    CryptKeys.key2 = crcTable[(CryptKeys.key2 ^ (CryptKeys.key1 >> 24)) & 0xFF] ^ (CryptKeys.key2 >> 8);
}

uint8_t keystreamByte() {
    uint32_t t = (CryptKeys.key2 | 2) & 0xFFFF;
    return uint8_t((t * (t ^ 1)) >> 8);
}

void initKeys(const char* password) {
    CryptKeys.key0 = KEY0_START;
    CryptKeys.key1 = KEY1_START;
    CryptKeys.key2 = KEY2_START;
    for (const char* p = password; *p; ++p) updateKeys(uint8_t(*p));
}

void decryptChunk(uint8_t* bytes, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t plain = uint8_t(bytes[i] ^ keystreamByte());
        bytes[i] = plain;
        updateKeys(plain);
    }
}

bool checkPassword() {
    if (!Session.password) return false;
    uint8_t header[ENCRYPTION_HEADER_SIZE];
    int32_t n = platformRead(Session.archiveFile, header, ENCRYPTION_HEADER_SIZE);
    if (n != int32_t(ENCRYPTION_HEADER_SIZE)) readError(14);
    // A size below the header's cannot hold it; the entry then has no data.
    LocalHeader.compressedSize =
        LocalHeader.compressedSize > ENCRYPTION_HEADER_SIZE ? LocalHeader.compressedSize - ENCRYPTION_HEADER_SIZE : 0;
    initKeys(Session.password);
    decryptChunk(header, ENCRYPTION_HEADER_SIZE);
    // With a data descriptor the CRC is not known when the header is written,
    // so the check byte is the high byte of the modification time instead.
    uint8_t expected = Session.hasDataDescriptor ? uint8_t(LocalHeader.modTime >> 8)
                                                 : uint8_t(LocalHeader.crc32 >> 24);
    return header[ENCRYPTION_HEADER_SIZE - 1] == expected;
}
