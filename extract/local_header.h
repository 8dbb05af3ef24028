// The local file header of an entry: its fields after the signature, as the
// entry (extract/entry.h) holds them.
#pragma once

#include "base/types.h"
#include "format/sfx_format.h" // MAX_ENTRY_NAME
#include "format/zip_records.h"

struct LocalHeaderRecord {
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;
    uint16_t modTime;
    uint16_t modDate;
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};

// Fills header from a local header's ZIP_LOCAL_HEADER_SIZE bytes, its
// signature first (not looked at here).
void decodeLocalHeader(const uint8_t* raw, LocalHeaderRecord& header);
