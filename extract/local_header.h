// The local file header of an entry: the 26 bytes after its signature, as
// the entry (extract/entry.h) holds them.
#pragma once

#include "base/types.h"
#include "format/sfx_format.h" // MAX_ENTRY_NAME

constexpr uint32_t LOCAL_HEADER_SIZE = 26;

constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;

// A size or offset that stands for the real one in a Zip64 extra field.
constexpr uint32_t ZIP64_MARK = 0xFFFFFFFFu;

constexpr uint16_t ENTRY_FLAG_ENCRYPTED = 0x1;
constexpr uint16_t ENTRY_FLAG_DATA_DESCRIPTOR = 0x8;
constexpr uint16_t ENTRY_FLAG_UTF8_NAME = 0x800;

// Offsets of the fields within the 26 bytes.
constexpr uint32_t LOCAL_FLAGS = 2;
constexpr uint32_t LOCAL_METHOD = 4;
constexpr uint32_t LOCAL_CRC = 10;
constexpr uint32_t LOCAL_CRC_AND_SIZES = 12;
constexpr uint32_t LOCAL_NAME_LENGTH = 22;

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

// Fills header from the 26 little-endian bytes that follow the signature.
void decodeLocalHeader(const uint8_t* raw, LocalHeaderRecord& header);
