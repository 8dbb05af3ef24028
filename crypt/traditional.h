// The traditional ZIP encryption: a stream cipher whose state is three 32-bit
// keys, started from the password and advanced by every plain byte. Each
// encrypted entry begins with a 12-byte encryption header whose last byte,
// decrypted, checks the password before anything of the entry is written.
#pragma once

#include "base/types.h"

constexpr uint32_t ENCRYPTION_HEADER_SIZE = 12;

struct CryptKeysRecord {
    uint32_t key0;
    uint32_t key1;
    uint32_t key2;
};

extern CryptKeysRecord CryptKeys;

void initKeys(const char* password);
void updateKeys(uint8_t plain);
uint8_t keystreamByte();
// Decrypts n bytes in place, first to last; the keys run on from call to call.
void decryptChunk(uint8_t* bytes, uint32_t n);
// True when Session.password fits the current entry. Reads the encryption
// header straight from the archive file (read error 14 when it is short) and
// leaves the keys ready for the entry's first data byte.
bool checkPassword();
