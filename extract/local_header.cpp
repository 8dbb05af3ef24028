// The local file header record of an entry, filled from its on-disk bytes.
#include "extract/local_header.h"

#include "base/bytes.h"

void decodeLocalHeader(const uint8_t* raw, LocalHeaderRecord& header) {
    header.versionNeeded = readU16(raw + ZIP_LOCAL_VERSION_NEEDED);
    header.flags = readU16(raw + ZIP_LOCAL_FLAGS);
    header.method = readU16(raw + ZIP_LOCAL_METHOD);
    header.modTime = readU16(raw + ZIP_LOCAL_TIME);
    header.modDate = readU16(raw + ZIP_LOCAL_DATE);
    header.crc32 = readU32(raw + ZIP_LOCAL_CRC);
    header.compressedSize = readU32(raw + ZIP_LOCAL_COMPRESSED);
    header.uncompressedSize = readU32(raw + ZIP_LOCAL_UNCOMPRESSED);
    header.nameLength = readU16(raw + ZIP_LOCAL_NAME_LENGTH);
    header.extraLength = readU16(raw + ZIP_LOCAL_EXTRA_LENGTH);
}
