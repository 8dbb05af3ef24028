// The traditional encryption of the ZIP format: a stream cipher of three
// 32-bit keys, started from the password and advanced by every plain byte.
// An encrypted entry's data begin with a 12-byte encryption header whose last
// byte, decrypted, checks the password before anything of the entry is made.
#pragma once

#include "base/types.h"

constexpr uint32_t ENCRYPTION_HEADER_SIZE = 12;

struct CryptKeysRecord {
    uint32_t key0;
    uint32_t key1;
    uint32_t key2; // the key-stream byte is derived from it
};

extern CryptKeysRecord CryptKeys;

// Sets the published start values and feeds the password, byte for byte.
void initKeys(const char* password);
// Advances the keys by one plain byte.
void updateKeys(uint8_t plain);
// The next key-stream byte; the keys do not change.
uint8_t keystreamByte();
// Decrypts n bytes in place, first to last; the keys run on across calls.
void decryptChunk(uint8_t* bytes, uint32_t n);
