// The local file header record of an entry, filled from its on-disk bytes.
#include "extract/local_header.h"

#include "base/bytes.h"

void decodeLocalHeader(const uint8_t* raw, LocalHeaderRecord& header) {
    header.versionNeeded = readU16(raw + 0);
    header.flags = readU16(raw + 2);
    header.method = readU16(raw + 4);
    header.modTime = readU16(raw + 6);
    header.modDate = readU16(raw + 8);
    header.crc32 = readU32(raw + 10);
    header.compressedSize = readU32(raw + 14);
    header.uncompressedSize = readU32(raw + 18);
    header.nameLength = readU16(raw + 22);
    header.extraLength = readU16(raw + 24);
}
