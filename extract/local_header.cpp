// The local file header record of the entry being extracted, filled from its
// on-disk bytes.
#include "extract/local_header.h"

#include "base/bytes.h"

LocalHeaderRecord LocalHeader;

void decodeLocalHeader(const uint8_t* raw) {
    LocalHeader.versionNeeded = readU16(raw + ZIP_LOCAL_VERSION_NEEDED);
    LocalHeader.flags = readU16(raw + ZIP_LOCAL_FLAGS);
    LocalHeader.method = readU16(raw + ZIP_LOCAL_METHOD);
    LocalHeader.modTime = readU16(raw + ZIP_LOCAL_TIME);
    LocalHeader.modDate = readU16(raw + ZIP_LOCAL_DATE);
    LocalHeader.crc32 = readU32(raw + ZIP_LOCAL_CRC);
    LocalHeader.compressedSize = readU32(raw + ZIP_LOCAL_COMPRESSED);
    LocalHeader.uncompressedSize = readU32(raw + ZIP_LOCAL_UNCOMPRESSED);
    LocalHeader.nameLength = readU16(raw + ZIP_LOCAL_NAME_LENGTH);
    LocalHeader.extraLength = readU16(raw + ZIP_LOCAL_EXTRA_LENGTH);
}
