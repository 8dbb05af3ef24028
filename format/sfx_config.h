// The configuration block: 58 bytes in the stub's initialised data that the
// builder finds by its marker and fills in. Little-endian, packed; the stub is
// a little-endian program, so it reads the fields in place.
#pragma once

#include "base/types.h"
#include "format/sfx_format.h"

constexpr uint32_t SFX_CONFIG_SIZE = 58;

// Bits of SfxConfig.flags that the stub reads; all others are ignored.
constexpr uint32_t SFX_FLAG_OVERWRITE = 0x2;
constexpr uint32_t SFX_FLAG_CAPTION = 0x10;
constexpr uint32_t SFX_FLAG_PASSWORD = 0x100;
constexpr uint32_t SFX_FLAG_AUTO = 0x200;
constexpr uint32_t SFX_FLAG_CRC_SKIP_HEADERS = 0x800;
constexpr uint32_t SFX_FLAG_SPANNED = 0x1000;
constexpr uint32_t SFX_FLAG_SPAN_EXE = 0x8000;
constexpr uint32_t SFX_FLAG_SETUP_TITLE = 0x40000;
constexpr uint32_t SFX_FLAG_INTRO_QUERY = 0x80000;
constexpr uint32_t SFX_FLAG_INTRO_OKCANCEL = 0x100000;
// A program of the archive runs after a whole run (header string HEADER_RUN);
// with SFX_FLAG_TEMP_FOLDER the files go to a new folder under TEMP that is
// removed once the program has ended.
constexpr uint32_t SFX_FLAG_RUN = 0x200000;
constexpr uint32_t SFX_FLAG_TEMP_FOLDER = 0x400000;

#pragma pack(push, 1)
struct SfxConfigRecord {
    uint8_t marker[SFX_MARKER_SIZE]; // SFX_MARKER_BYTES
    uint32_t stubCrc;                // CRC-32 of the stub bytes; 0: no check
    uint32_t archiveOffset;          // first local header; end of the CRC range
    uint32_t headerTextOffset;       // the header strings; 0: none
    uint32_t endRecordOffset;        // end-of-central-directory record; 0: no check
    uint32_t totalBytes;             // sum of the uncompressed sizes
    uint32_t flags;                  // SFX_FLAG_*
    uint32_t reserved32;
    uint32_t reserved36;
    uint16_t reserved40;
    uint16_t complete;               // 0: an incomplete self-extractor
    uint32_t reserved44;             // 8
    uint32_t reserved48;
    uint16_t lastDisk;               // a spanned set: the disk that holds its end record
    uint32_t entryPoint;             // the entry-point address the stub was linked with
};
#pragma pack(pop)

static_assert(sizeof(SfxConfigRecord) == SFX_CONFIG_SIZE, "the configuration block is 58 bytes");

// Field offsets within the block, for the builder and for checkStubCrc, which
// work on file bytes rather than on the record.
constexpr uint32_t SFX_CONFIG_STUB_CRC_OFFSET = 8;

// The stub's own block; the builder patches it in the file.
extern SfxConfigRecord SfxConfig;
