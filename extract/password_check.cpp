#include "extract/password_check.h"

#include "crypt/traditional.h"
#include "extract/archive_input.h"
#include "extract/local_header.h"
#include "runtime/session.h"

// The header is entry data: in a spanned set it may begin at the end of one
// disk's piece and run on at the start of the next, as the chunks do.
bool checkPassword() {
    if (!Session.password) return false;
    uint8_t header[ENCRYPTION_HEADER_SIZE];
    // An entry too short to hold the header is as damaged as a short read.
    if (LocalHeader.compressedSize < ENCRYPTION_HEADER_SIZE || !readAcrossDisks(header, ENCRYPTION_HEADER_SIZE))
        readError(READ_ERROR_ENCRYPTION_HEADER);
    // The entry's payload is what remains for the chunk reader.
    LocalHeader.compressedSize -= ENCRYPTION_HEADER_SIZE;
    initKeys(Session.password);
    decryptChunk(header, ENCRYPTION_HEADER_SIZE);
    uint8_t expected = Session.hasDataDescriptor ? uint8_t(LocalHeader.modTime >> 8) : uint8_t(LocalHeader.crc32 >> 24);
    return header[ENCRYPTION_HEADER_SIZE - 1] == expected;
}
