// The stub's checks of its own executable file: the CRC-32 of the stub bytes
// that the builder stored in SfxConfig, and the entry point it was linked with.
//
// The CRC covers the file from its first byte (or, with
// SFX_FLAG_CRC_SKIP_HEADERS, from the section table) up to the archive, that
// is the stub and the header text. The builder stores the CRC inside the very
// bytes it covers, so both sides count the 4 bytes of the CRC field as zeros.
// Signing the file afterwards rewrites two header fields, the PE checksum and
// the certificate table's directory entry (the signature's own hash leaves
// them out for that reason), so the whole-stub range counts them as zeros
// too: a signed self-extractor passes, a changed byte anywhere else fails.
#include "container/stub_check.h"

#include "base/bytes.h"
#include "base/crc32.h"
#include "extract/archive_file.h"
#include "format/sfx_config.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/session.h"

// Executable header layout, the same in PE32 and PE32+ files as far as it is
// read here.
constexpr uint32_t DOS_HEADER_SIZE = 64;
constexpr uint32_t PE_OFFSET_FIELD = 60; // u32: file offset of the "PE\0\0" signature
// Signature (4), file header (20) and a PE32 optional header (224): the start
// of a PE32 section table. A PE32+ optional header is 16 bytes longer, so on a
// 64-bit stub this start lies inside the optional header's data directories;
// the builder uses the same formula, and both sides agree.
constexpr uint32_t PE_HEADERS_SIZE = 248;
constexpr uint32_t ENTRY_POINT_FIELD = 40; // u32 AddressOfEntryPoint, from the PE signature
constexpr uint32_t CRC_FIELD_SIZE = 4;
// The fields that signing rewrites, from the PE signature: the optional
// header's CheckSum, and the certificate table's entry (data directory 4),
// whose place depends on the optional header's magic.
constexpr uint32_t OPTIONAL_HEADER = 24;
constexpr uint32_t CHECKSUM_FIELD = OPTIONAL_HEADER + 64;
constexpr uint32_t CHECKSUM_SIZE = 4;
constexpr uint16_t OPTIONAL_MAGIC_PE32_PLUS = 0x20B;
constexpr uint32_t CERTIFICATE_ENTRY_PE32 = OPTIONAL_HEADER + 96 + 4 * 8;
constexpr uint32_t CERTIFICATE_ENTRY_PE32_PLUS = OPTIONAL_HEADER + 112 + 4 * 8;
constexpr uint32_t CERTIFICATE_ENTRY_SIZE = 8;

// The check failed: the stub, its configuration or its header text is not as
// the builder wrote it.
[[noreturn]] static void refuseStub(void* block) {
    platformFree(block);
    headerCorrupt();
}

// The first position at which the marker stands, or length when it is absent.
static uint32_t findMarker(const uint8_t* block, uint32_t length, const uint8_t* marker) {
    if (length < SFX_MARKER_SIZE) return length;
    for (uint32_t p = 0; p <= length - SFX_MARKER_SIZE; ++p)
        if (sameBytes(block + p, marker, SFX_MARKER_SIZE)) return p;
    return length;
}

// Reads all length bytes at offset of file, or reports that it could not.
static bool readWhole(FileHandle file, uint32_t offset, void* buffer, uint32_t length) {
    return readFileAt(file, offset, buffer, length) == int32_t(length);
}

void checkStubCrc(uint32_t length, uint32_t storedCrc, const uint8_t* marker, bool skipHeaders) {
    // The range must lie within the file before a block of its size is asked
    // for: a damaged configuration can name any length up to 4 GiB. Its last
    // byte is read first; a length of 0, which has none, wraps round to the
    // largest value and is refused with the lengths over the limit.
    // The handle read once: the calls cannot change it.
    FileHandle file = Session.archiveFile;
    uint8_t last;
    uint32_t lastOffset = length - 1;
    if (lastOffset >= SEEK_LIMIT || !readWhole(file, lastOffset, &last, 1)) headerCorrupt();
    uint8_t* block = static_cast<uint8_t*>(platformAlloc(length));
    if (!block) headerCorrupt();
    if (!readWhole(file, 0, block, length)) refuseStub(block);

    uint32_t p = findMarker(block, length, marker);
    if (p == length) refuseStub(block);
    // A block that ends inside the CRC field has only the part of it that it holds.
    uint32_t field = p + SFX_CONFIG_STUB_CRC_OFFSET;
    for (uint32_t i = field; i < field + CRC_FIELD_SIZE && i < length; ++i)
        block[i] = 0;

    // The PE offset comes from the file; a value that points past the
    // block cannot describe a stub that was checked by its builder.
    if (length < DOS_HEADER_SIZE) refuseStub(block);
    uint32_t peOffset = readU32(block + PE_OFFSET_FIELD);
    if (uint64_t(peOffset) + PE_HEADERS_SIZE > length) refuseStub(block);
    uint8_t* pe = block + peOffset;
    uint32_t start = 0;
    if (skipHeaders) {
        start = peOffset + PE_HEADERS_SIZE;
    } else {
        fillBytes(pe + CHECKSUM_FIELD, 0, CHECKSUM_SIZE);
        bool plus = readU16(pe + OPTIONAL_HEADER) == OPTIONAL_MAGIC_PE32_PLUS;
        fillBytes(pe + (plus ? CERTIFICATE_ENTRY_PE32_PLUS : CERTIFICATE_ENTRY_PE32), 0, CERTIFICATE_ENTRY_SIZE);
    }

    if (~crcUpdateRegister(0xFFFFFFFFu, block + start, length - start) != storedCrc) refuseStub(block);
    platformFree(block);
}

bool checkEntryPoint() {
    uint8_t header[PE_HEADERS_SIZE];
    FileHandle file = platformOpenReadShared(Session.sfxPath);
    if (file == NO_FILE) return false;
    bool equal = false;
    if (readWhole(file, 0, header, DOS_HEADER_SIZE) &&
        readWhole(file, readU32(header + PE_OFFSET_FIELD), header, PE_HEADERS_SIZE))
        equal = readU32(header + ENTRY_POINT_FIELD) == SfxConfig.entryPoint;
    platformClose(file);
    return equal;
}
