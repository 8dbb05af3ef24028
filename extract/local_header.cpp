// The local file header record of the entry being extracted, filled from its
// on-disk bytes.
#include "extract/local_header.h"

#include "base/bytes.h"

LocalHeaderRecord LocalHeader;

void decodeLocalHeader(const uint8_t* raw) {
    LocalHeader.versionNeeded = readU16(raw + 0);
    LocalHeader.flags = readU16(raw + 2);
    LocalHeader.method = readU16(raw + 4);
    LocalHeader.modTime = readU16(raw + 6);
    LocalHeader.modDate = readU16(raw + 8);
    LocalHeader.crc32 = readU32(raw + 10);
    LocalHeader.compressedSize = readU32(raw + 14);
    LocalHeader.uncompressedSize = readU32(raw + 18);
    LocalHeader.nameLength = readU16(raw + 22);
    LocalHeader.extraLength = readU16(raw + 24);
}
