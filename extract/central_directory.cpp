// The directory is read in one piece into one block rather than header by
// header: a run makes a single pass over the local entries and looks up each
// one's header, which in memory costs no system call, and the block is
// bounded by the file (the directory stands before the end record).
#include "extract/central_directory.h"

#include "base/bytes.h"
#include "extract/archive_input.h"
#include "extract/entry_name.h"
#include "extract/extra_fields.h"
#include "extract/local_header.h"
#include "extract/output_files.h"
#include "extract/safe_names.h"
#include "extract/signatures.h"
#include "format/sfx_config.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/session.h"

CentralDirectoryRecord CentralDirectory;
CentralEntryRecord CentralEntry;

// A disk number or count that stands for the real one in a Zip64 record.
constexpr uint16_t ZIP64_MARK16 = 0xFFFF;

[[noreturn]] static void damaged() { fatalText(CATALOG_DAMAGED); }

static bool readAt(uint32_t offset, uint8_t* target, uint32_t size) {
    return platformSeek(Session.archiveFile, int32_t(offset), SEEK_FROM_START) == int32_t(offset) &&
           platformRead(Session.archiveFile, target, size) == int32_t(size);
}

static uint32_t headerLength(const uint8_t* header) {
    return CENTRAL_HEADER_SIZE + readU16(header + CENTRAL_NAME_LENGTH) + readU16(header + CENTRAL_EXTRA_LENGTH) +
           readU16(header + CENTRAL_COMMENT_LENGTH);
}

// Session.entryName becomes the header's name, for the checks and messages.
static void takeName(const uint8_t* header) {
    uint32_t length = readU16(header + CENTRAL_NAME_LENGTH);
    copyBytes(Session.entryName, header + CENTRAL_HEADER_SIZE, length);
    Session.entryName[length] = 0;
}

// What the directory alone shows is checked here, so that an archive that
// would stop part-way is refused whole.
static void checkHeader(const uint8_t* header) {
    takeName(header);
    // The name as it would be written: Unicode where the header says so.
    uint16_t nameLength = readU16(header + CENTRAL_NAME_LENGTH);
    ExtraFieldsRecord fields;
    parseExtraFields(header + CENTRAL_HEADER_SIZE + nameLength, readU16(header + CENTRAL_EXTRA_LENGTH),
                     Session.entryName, nameLength, &fields);
    takeEntryName(header, &fields);
    if (readU32(header + CENTRAL_COMPRESSED) == ZIP64_MARK || readU32(header + CENTRAL_UNCOMPRESSED) == ZIP64_MARK ||
        readU32(header + CENTRAL_LOCAL_OFFSET) == ZIP64_MARK || readU16(header + CENTRAL_DISK) == ZIP64_MARK16)
        refuseEntry(CATALOG_ZIP64);
    // Folder entries never have their data unpacked, so any method does.
    uint16_t method = readU16(header + CENTRAL_METHOD);
    if (method != METHOD_STORED && method != METHOD_DEFLATED && readU32(header + CENTRAL_COMPRESSED) > 0 &&
        !endsWithSeparator(Session.entryName))
        fatalText(CATALOG_UNSUPPORTED_METHOD);
    // The entry and its data must lie between the first record and the directory.
    uint32_t local = readU32(header + CENTRAL_LOCAL_OFFSET);
    if (local < SfxConfig.archiveOffset || local >= CentralDirectory.offset ||
        readU32(header + CENTRAL_COMPRESSED) > CentralDirectory.offset - local)
        refuseEntry(CATALOG_ENTRY_NOT_FOUND);
}

ABORT_GUARDED void readCentralDirectory() {
    uint8_t end[END_RECORD_SIZE];
    uint32_t at = SfxConfig.endRecordOffset;
    if (at > SEEK_LIMIT || !readAt(at, end, END_RECORD_SIZE) || !sameBytes(end, SIG_END, SIGNATURE_SIZE))
        damaged();
    uint32_t entries = readU16(end + END_ENTRIES);
    uint32_t size = readU32(end + END_DIRECTORY_SIZE);
    uint32_t offset = readU32(end + END_DIRECTORY_OFFSET);
    if (entries == ZIP64_MARK16 || size == ZIP64_MARK || offset == ZIP64_MARK) {
        copyText(Session.entryName, Session.sfxPath, PATH_CAPACITY);
        refuseEntry(CATALOG_ZIP64);
    }
    // The directory lies between the first record and the end record.
    if (offset < SfxConfig.archiveOffset || offset > at || size > at - offset) damaged();

    // One byte more than the directory, so that an empty one has a block too.
    CentralDirectory.records = static_cast<uint8_t*>(platformAlloc(size + 1));
    if (!CentralDirectory.records) fatalText(CATALOG_NO_MEMORY);
    if (!readAt(offset, CentralDirectory.records, size)) damaged();
    CentralDirectory.size = size;
    CentralDirectory.offset = offset;
    CentralDirectory.entries = entries;
    CentralDirectory.matched = 0;
    CentralDirectory.next = CentralDirectory.records;

    // The headers must fill the directory exactly: bytes left over could
    // hold headers that some tools list and others do not.
    uint8_t* header = CentralDirectory.records;
    uint32_t left = size;
    for (uint32_t i = 0; i < entries; ++i) {
        if (left < CENTRAL_HEADER_SIZE || !sameBytes(header, SIG_CENTRAL, SIGNATURE_SIZE)) damaged();
        // A long name is refused as such, whatever follows it.
        if (readU16(header + CENTRAL_NAME_LENGTH) > MAX_ENTRY_NAME) refuseLongName();
        uint32_t length = headerLength(header);
        if (length > left) damaged();
        checkHeader(header);
        header += length;
        left -= length;
    }
    if (left != 0) damaged();
}

void releaseCentralDirectory() {
    platformFree(CentralDirectory.records);
    CentralDirectory.records = nullptr;
    CentralEntry.header = nullptr;
}

void matchLocalEntry(uint32_t position, uint8_t* local) {
    uint8_t* end = CentralDirectory.records + CentralDirectory.size;
    uint8_t* header = CentralDirectory.next;
    uint32_t i = 0;
    for (;; ++i) {
        if (i == CentralDirectory.entries) refuseEntry(CATALOG_ENTRY_NOT_LISTED);
        if (header == end) header = CentralDirectory.records;
        if (header[0] && readU32(header + CENTRAL_LOCAL_OFFSET) == position) break;
        header += headerLength(header);
    }
    header[0] = 0;
    ++CentralDirectory.matched;
    uint32_t length = headerLength(header);
    CentralDirectory.next = header + length;

    const uint8_t* name = header + CENTRAL_HEADER_SIZE;
    uint16_t nameLength = readU16(header + CENTRAL_NAME_LENGTH);
    CentralEntry = {header, name, nameLength, name + nameLength, readU16(header + CENTRAL_EXTRA_LENGTH)};

    // Local Zip64 marks mean a data descriptor with 8-byte sizes, even
    // where the directory's values fit in 32 bits.
    if (LocalHeader.compressedSize == ZIP64_MARK || LocalHeader.uncompressedSize == ZIP64_MARK)
        refuseEntry(CATALOG_ZIP64);
    // From the version needed to the name length, a local header holds the
    // same fields as a directory header, 6 bytes earlier. A streamed entry
    // (bit 3) leaves its local CRC and sizes zero: only the directory's
    // values count for it.
    const uint8_t* fields = header + CENTRAL_FIELDS;
    bool agree = sameBytes(fields + LOCAL_METHOD, local + LOCAL_METHOD, 2) &&
                 sameBytes(fields + LOCAL_NAME_LENGTH, local + LOCAL_NAME_LENGTH, 2) &&
                 sameBytes(name, Session.entryName, nameLength) &&
                 ((fields[LOCAL_FLAGS] ^ local[LOCAL_FLAGS]) & ENTRY_FLAG_ENCRYPTED) == 0 &&
                 (Session.hasDataDescriptor || sameBytes(fields + LOCAL_CRC, local + LOCAL_CRC, LOCAL_CRC_AND_SIZES));
    // The entry's data must end before the directory begins.
    uint32_t compressed = readU32(header + CENTRAL_COMPRESSED);
    uint32_t dataStart = position + SIGNATURE_SIZE + LOCAL_HEADER_SIZE + LocalHeader.nameLength + LocalHeader.extraLength;
    if (!agree || dataStart > CentralDirectory.offset || compressed > CentralDirectory.offset - dataStart)
        refuseEntry(CATALOG_ENTRY_MISMATCH);
    copyBytes(local + LOCAL_CRC, fields + LOCAL_CRC, LOCAL_CRC_AND_SIZES);
    decodeLocalHeader(local);
}

void checkEveryEntryMatched() {
    if (CentralDirectory.matched == CentralDirectory.entries) return;
    uint8_t* header = CentralDirectory.records;
    while (!header[0]) header += headerLength(header);
    takeName(header);
    refuseEntry(CATALOG_ENTRY_NOT_FOUND);
}
