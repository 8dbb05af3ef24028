#include "extract/password_check.h"

#include "crypt/traditional.h"

bool checkPassword(const Entry& entry, ArchiveInputRecord& input, const char* password) {
    if (!password) return false;
    uint8_t header[ENCRYPTION_HEADER_SIZE];
    // An entry too short to hold the header is as damaged as a short read;
    // what follows the header is what remains for the chunk reader.
    if (!readEntryBytes(input, header, ENCRYPTION_HEADER_SIZE))
        readError(READ_ERROR_ENCRYPTION_HEADER);
    initKeys(password);
    decryptChunk(header, ENCRYPTION_HEADER_SIZE);
    uint8_t expected = entry.hasDataDescriptor ? uint8_t(entry.header.modTime >> 8)
                                               : uint8_t(entry.header.crc32 >> 24);
    return header[ENCRYPTION_HEADER_SIZE - 1] == expected;
}
