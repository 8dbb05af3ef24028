// Encrypting an archive's entries with the traditional ZIP scheme, the one
// encryption the stub reads, and marking entries to carry data descriptors.
// Both work on the whole records the builder holds, so the local header, the
// central header and the entry's fields always agree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crypt/traditional.h" // ENCRYPTION_HEADER_SIZE
#include "tools/builder/zip_archive.h"

// The stub's password field takes at most this many characters.
constexpr size_t ZIP_MAX_PASSWORD_LENGTH = 254;

// Fills the buffer with unpredictable bytes; throws BuildError when the
// system cannot give them.
using RandomBytes = std::function<void(uint8_t* bytes, size_t n)>;
void systemRandomBytes(uint8_t* bytes, size_t n);

// Throws BuildError (without repeating the password) for a password the
// self-extractor's prompt could not take: empty, over 254 bytes, or holding
// a NUL or a line break.
void checkBuildPassword(const std::string& password);

// Sets flag bit 3 on every entry with data (not folders): the local header
// still carries the CRC and sizes, and a 16-byte descriptor follows the data.
// Returns how many entries changed.
size_t addDataDescriptors(ZipArchive& archive);

// Encrypts every file entry: a 12-byte encryption header of random bytes
// whose last byte is the check byte (the CRC's high byte, or the DOS time's
// high byte when the entry has a data descriptor), then the data; flag bit 0
// is set in both headers. Throws BuildError when an entry is encrypted
// already. Returns how many entries were encrypted.
size_t encryptArchive(ZipArchive& archive, const std::string& password,
                      const RandomBytes& random = systemRandomBytes);

// The cipher on its own, for tests: encrypts the bytes in place, the keys
// started from the password.
void encryptTraditional(std::vector<uint8_t>& bytes, const std::string& password);
