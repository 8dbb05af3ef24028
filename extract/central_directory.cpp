// The directory is read in one piece into one block rather than header by
// header: looking up a header in memory costs no system call, and the block
// is bounded by the file (the directory ends where the end record begins).
// The order of the entries is an index of the headers in the block, sorted
// once; each entry's local header is then read where its header says it is,
// so that no search for it is ever made and bytes the directory does not
// list are never taken for an entry.
#include "extract/central_directory.h"

#include "base/bytes.h"
#include "extract/archive_file.h"
#include "extract/archive_input.h"
#include "extract/end_record.h"
#include "extract/entry_name.h"
#include "extract/extra_fields.h"
#include "extract/paths.h"
#include "extract/signatures.h"
#include "extract/spanned.h"
#include "format/sfx_config.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/session.h"

[[noreturn]] static void damaged() {
    fatalText(CATALOG_DAMAGED);
}

// A Zip64 archive, named by the program's own path.
[[noreturn]] static void refuseZip64Archive() {
    refuseEntry(CATALOG_ZIP64, Session.sfxPath);
}

static bool seekTo(uint32_t offset) {
    return seekArchiveFile(int32_t(offset), SEEK_FROM_START) == int32_t(offset);
}

static bool inChunk(const CentralDirectoryRecord& directory, uint32_t offset, uint32_t size) {
    uint32_t into = offset - directory.chunkStart;
    return into <= directory.chunkLength && size <= directory.chunkLength - into;
}

static bool readAt(CentralDirectoryRecord& directory, uint32_t offset, uint8_t* target,
                   uint32_t size) {
    if (!directory.readingAhead) return readArchiveFileAt(offset, target, size) == int32_t(size);
    uint8_t* chunk = directory.input->buffer;
    if (!inChunk(directory, offset, size)) {
        int32_t n = readArchiveFileAt(offset, chunk, CHUNK_SIZE);
        directory.chunkStart = offset;
        directory.chunkLength = n < 0 ? 0 : uint32_t(n);
        if (!inChunk(directory, offset, size)) return false;
    }
    copyBytes(target, chunk + (offset - directory.chunkStart), size);
    return true;
}

static uint32_t headerLength(const uint8_t* header) {
    return ZIP_CENTRAL_HEADER_SIZE + readU16(header + ZIP_CENTRAL_NAME_LENGTH) +
           readU16(header + ZIP_CENTRAL_EXTRA_LENGTH) +
           readU16(header + ZIP_CENTRAL_COMMENT_LENGTH);
}

static const uint8_t* listedHeader(const CentralDirectoryRecord& directory, uint32_t i) {
    return directory.order[i];
}

static uint32_t localOffset(const CentralDirectoryRecord& directory, uint32_t i) {
    return readU32(listedHeader(directory, i) + ZIP_CENTRAL_LOCAL_OFFSET);
}

// The entry's stored name becomes the header's name, for the checks and
// messages.
static void takeName(const uint8_t* header, Entry& entry) {
    uint32_t length = readU16(header + ZIP_CENTRAL_NAME_LENGTH);
    copyBytes(entry.storedName, header + ZIP_CENTRAL_HEADER_SIZE, length);
    entry.storedName[length] = 0;
    entry.centralHeader = header;
}

// What the directory alone shows is checked here, so that an archive that
// would stop part-way is refused whole. The entry holds what the header
// says of it (its names).
static void checkHeader(const CentralDirectoryRecord& directory, const uint8_t* header,
                        Entry& entry) {
    takeName(header, entry);
    // The name as it would be written: Unicode where the header says so.
    uint16_t nameLength = readU16(header + ZIP_CENTRAL_NAME_LENGTH);
    ExtraFieldsRecord fields;
    parseExtraFields(header + ZIP_CENTRAL_HEADER_SIZE + nameLength,
                     readU16(header + ZIP_CENTRAL_EXTRA_LENGTH), entry.storedName, nameLength,
                     &fields);
    takeEntryName(entry, fields);
    if (readU32(header + ZIP_CENTRAL_COMPRESSED) == ZIP64_MARK ||
        readU32(header + ZIP_CENTRAL_UNCOMPRESSED) == ZIP64_MARK ||
        readU32(header + ZIP_CENTRAL_LOCAL_OFFSET) == ZIP64_MARK ||
        readU16(header + ZIP_CENTRAL_DISK) == ZIP64_MARK16)
        refuseEntry(CATALOG_ZIP64, entry.displayName);
    // Folder entries never have their data unpacked, so any method does.
    uint16_t method = readU16(header + ZIP_CENTRAL_METHOD);
    if (method != ZIP_METHOD_STORED && method != ZIP_METHOD_DEFLATED &&
        readU32(header + ZIP_CENTRAL_COMPRESSED) > 0 && !endsWithSeparator(entry.displayName))
        fatalText(CATALOG_UNSUPPORTED_METHOD);
    // In a single file the entry and its data lie between the first record
    // and the directory; a set's entries lie on other disks.
    uint32_t local = readU32(header + ZIP_CENTRAL_LOCAL_OFFSET);
    if (!directory.input->settings->spanned &&
        (local < SfxConfig.archiveOffset || local >= directory.offset ||
         readU32(header + ZIP_CENTRAL_COMPRESSED) > directory.offset - local))
        refuseEntry(CATALOG_ENTRY_NOT_FOUND, entry.displayName);
}

// ---- The order of the entries ------------------------------------------------

static uint64_t sortKey(const uint8_t* h) {
    return uint64_t(readU16(h + ZIP_CENTRAL_DISK)) << 32 | readU32(h + ZIP_CENTRAL_LOCAL_OFFSET);
}

static void siftDown(const uint8_t** order, uint32_t root, uint32_t count) {
    for (;;) {
        uint32_t child = 2 * root + 1;
        if (child >= count) return;
        if (child + 1 < count && sortKey(order[child]) < sortKey(order[child + 1])) ++child;
        if (sortKey(order[root]) >= sortKey(order[child])) return;
        const uint8_t* swap = order[root];
        order[root] = order[child];
        order[child] = swap;
        root = child;
    }
}

static void sortEntries(const uint8_t** order, uint32_t count) {
    for (uint32_t i = count / 2; i-- > 0;)
        siftDown(order, i, count);
    for (uint32_t last = count; last-- > 1;) {
        const uint8_t* swap = order[0];
        order[0] = order[last];
        order[last] = swap;
        siftDown(order, 0, last);
    }
}

// ---- Reading the directory -----------------------------------------------------

ABORT_GUARDED void readCentralDirectory(CentralDirectoryRecord& directory,
                                        ArchiveInputRecord& input, Entry& entry) {
    directory.input = &input;
    const SettingsRecord& settings = *input.settings;
    uint32_t at;
    if (settings.spanned) {
        // The builder records which disk is the last; its piece holds the
        // end record, read from its first byte (disk 1's .EXE piece from the
        // archive's).
        uint16_t last = SfxConfig.lastDisk;
        if (last == 0) damaged();
        requestDisk(last, settings.spanPieceIsExe);
        at = findEndRecord(last == 1 && settings.spanPieceIsExe ? SfxConfig.archiveOffset : 0);
    } else {
        at = ownEndRecord();
    }
    uint8_t end[ZIP_END_RECORD_SIZE];
    if (at == NO_END_RECORD || !readAt(directory, at, end, ZIP_END_RECORD_SIZE) ||
        !hasSignature(end, SIGNATURE_END))
        damaged();
    uint32_t entries = readU16(end + ZIP_END_ENTRIES);
    uint32_t size = readU32(end + ZIP_END_DIRECTORY_SIZE);
    uint32_t offset = readU32(end + ZIP_END_DIRECTORY_OFFSET);
    if (entries == ZIP64_MARK16 || size == ZIP64_MARK || offset == ZIP64_MARK) refuseZip64Archive();
    // The disk the end record is on; the directory begins on its own disk
    // and runs on to the end record.
    uint32_t endDisk = Session.diskNumber;
    if (settings.spanned) {
        uint32_t first = readU16(end + ZIP_END_DIRECTORY_DISK) + 1u;
        if (readU16(end + ZIP_END_THIS_DISK) + 1u != endDisk || first > endDisk ||
            size > SEEK_LIMIT)
            damaged();
        if (first != endDisk) requestDisk(uint16_t(first), settings.spanPieceIsExe);
    } else if (offset < SfxConfig.archiveOffset || size > at) {
        damaged();
    }

    // The index follows the directory's bytes (and one byte more, so that an
    // empty directory has a block too), at the next multiple of a pointer.
    constexpr uint32_t POINTER_SIZE = sizeof(const uint8_t*);
    uint32_t indexAt = (size + POINTER_SIZE) & ~(POINTER_SIZE - 1);
    uint8_t* records = static_cast<uint8_t*>(platformAlloc(indexAt + entries * POINTER_SIZE));
    if (!records) fatalText(CATALOG_NO_MEMORY);
    const uint8_t** order = reinterpret_cast<const uint8_t**>(records + indexAt);
    directory.records = records;
    directory.order = order;
    directory.offset = offset;
    directory.entries = entries;
    directory.lastDisk = 0;
    // Every reader takes the directory to end where the end record begins,
    // or where the Zip64 end record does that a locator right before it
    // names; one that ends elsewhere is another directory than theirs.
    if (!seekTo(offset) || !readAcrossDisks(input, records, size) ||
        seekArchiveFile(0, SEEK_FROM_CURRENT) != int32_t(at) ||
        Session.diskNumber != endDisk) {
        uint8_t locator[ZIP_SIGNATURE_SIZE];
        if (at >= ZIP64_LOCATOR_SIZE &&
            readAt(directory, at - ZIP64_LOCATOR_SIZE, locator, ZIP_SIGNATURE_SIZE) &&
            hasSignature(locator, SIGNATURE_ZIP64_LOCATOR))
            refuseZip64Archive();
        damaged();
    }

    // The headers must fill the directory exactly: bytes left over could
    // hold headers that some tools list and others do not.
    uint32_t left = size;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* header = records + (size - left);
        if (left < ZIP_CENTRAL_HEADER_SIZE || !hasSignature(header, SIGNATURE_CENTRAL))
            damaged();
        // A long name is refused as such, whatever follows it.
        if (readU16(header + ZIP_CENTRAL_NAME_LENGTH) > MAX_ENTRY_NAME) refuseLongName();
        uint32_t length = headerLength(header);
        if (length > left) damaged();
        checkHeader(directory, header, entry);
        order[i] = header;
        left -= length;
    }
    if (left != 0) damaged();
    sortEntries(order, entries);
}

void releaseCentralDirectory(CentralDirectoryRecord& directory) {
    directory.readingAhead = false;
    platformFree(directory.records);
    directory.records = nullptr;
}

// ---- The local entries ---------------------------------------------------------

uint32_t readListedEntry(CentralDirectoryRecord& directory, uint32_t i, Entry& entry) {
    ArchiveInputRecord& input = *directory.input;
    bool spanned = input.settings->spanned;
    const uint8_t* header = listedHeader(directory, i);
    takeName(header, entry);
    uint32_t position = readU32(header + ZIP_CENTRAL_LOCAL_OFFSET);
    if (spanned) {
        // A set is read forward, one disk after the other: an entry may not
        // begin inside the one read before it.
        uint32_t disk = readU16(header + ZIP_CENTRAL_DISK) + 1u;
        if (disk == directory.lastDisk && position < directory.lastEnd) damaged();
        if (disk != Session.diskNumber) requestDisk(uint16_t(disk), input.settings->spanPieceIsExe);
        directory.lastDisk = disk;
    }
    // The header and the name its directory header gives, in one read: a
    // local name of another length does not match anyway.
    const uint8_t* name = header + ZIP_CENTRAL_HEADER_SIZE;
    uint16_t nameLength = readU16(header + ZIP_CENTRAL_NAME_LENGTH);
    uint8_t raw[ZIP_LOCAL_HEADER_SIZE + MAX_ENTRY_NAME];
    uint32_t length = ZIP_LOCAL_HEADER_SIZE + nameLength;
    // A single file whose entry before was read to the end of its data
    // stands where this one begins when nothing lies between: a seek costs
    // the system a round trip that a read does not.
    bool follows = !spanned && !directory.readingAhead && input.remaining == 0 &&
                   position == directory.lastEnd;
    if (!(follows ? readArchiveFile(raw, length) == int32_t(length)
                  : readAt(directory, position, raw, length)) ||
        !hasSignature(raw, SIGNATURE_LOCAL))
        refuseEntry(CATALOG_ENTRY_NOT_FOUND, entry.storedName);
    LocalHeaderRecord& fields = entry.header;
    decodeLocalHeader(raw, fields);
    entry.encrypted = (fields.flags & ZIP_FLAG_ENCRYPTED) != 0;
    entry.hasDataDescriptor = (fields.flags & ZIP_FLAG_DATA_DESCRIPTOR) != 0;
    if (fields.nameLength > MAX_ENTRY_NAME) refuseLongName();
    copyBytes(entry.storedName, raw + ZIP_LOCAL_HEADER_SIZE, nameLength);
    entry.storedName[nameLength] = 0;

    // Local Zip64 marks mean a data descriptor with 8-byte sizes, even
    // where the directory's values fit in 32 bits.
    if (fields.compressedSize == ZIP64_MARK || fields.uncompressedSize == ZIP64_MARK)
        refuseEntry(CATALOG_ZIP64, entry.storedName);
    // From the version needed to the name length, a local header holds the
    // same fields as a directory header. A streamed entry (bit 3) leaves its
    // local CRC and sizes zero: only the directory's values count for it.
    if (!sameBytes(header + ZIP_CENTRAL_METHOD, raw + ZIP_LOCAL_METHOD, 2) ||
        !sameBytes(header + ZIP_CENTRAL_NAME_LENGTH, raw + ZIP_LOCAL_NAME_LENGTH, 2) ||
        !sameBytes(name, entry.storedName, nameLength) ||
        ((header[ZIP_CENTRAL_FLAGS] ^ raw[ZIP_LOCAL_FLAGS]) &
         (ZIP_FLAG_ENCRYPTED | ZIP_FLAG_DATA_DESCRIPTOR)) != 0 ||
        (!entry.hasDataDescriptor &&
         !sameBytes(header + ZIP_CENTRAL_CRC, raw + ZIP_LOCAL_CRC, ZIP_CRC_AND_SIZES)))
        refuseEntry(CATALOG_ENTRY_MISMATCH, entry.storedName);
    copyBytes(raw + ZIP_LOCAL_CRC, header + ZIP_CENTRAL_CRC, ZIP_CRC_AND_SIZES);
    decodeLocalHeader(raw, fields);
    uint32_t dataStart = position + ZIP_LOCAL_HEADER_SIZE + fields.nameLength + fields.extraLength;
    uint32_t dataEnd = dataStart + fields.compressedSize;
    // Only a set's far disks can put it past 4 GiB; no entry follows there.
    if (dataEnd < dataStart) dataEnd = 0xFFFFFFFFu;
    directory.lastEnd = dataEnd;
    beginEntryData(input, fields.compressedSize, entry.encrypted);
    return dataEnd;
}

// Bytes at `at` that no directory header accounts for, where the entry
// `next` should begin: a local record hidden from the listings (named by its
// own header), damage that no record starts with, or entries that overlap.
[[noreturn]] static void refuseUnlisted(CentralDirectoryRecord& directory, uint32_t at,
                                        uint32_t next) {
    uint8_t raw[ZIP_LOCAL_HEADER_SIZE];
    if (at > next) damaged();
    if (!readAt(directory, at, raw, sizeof raw) || !hasSignature(raw, SIGNATURE_LOCAL))
        fatalText(CATALOG_INVALID_HEADER);
    uint32_t nameLength = readU16(raw + ZIP_LOCAL_NAME_LENGTH);
    if (nameLength > MAX_ENTRY_NAME) refuseLongName();
    char name[MAX_ENTRY_NAME + 1];
    if (!readAt(directory, at + sizeof raw, reinterpret_cast<uint8_t*>(name), nameLength))
        readError(READ_ERROR_NAME);
    name[nameLength] = 0;
    refuseEntry(CATALOG_ENTRY_NOT_LISTED, name);
}

ABORT_GUARDED void checkLocalEntries(CentralDirectoryRecord& directory, Entry& entry) {
    directory.readingAhead = true;
    directory.chunkLength = 0;
    uint32_t at = SfxConfig.archiveOffset;
    // Only the four-byte marker that opens a split archive may stand before
    // the first entry.
    uint8_t marker[ZIP_SIGNATURE_SIZE];
    if (readAt(directory, at, marker, ZIP_SIGNATURE_SIZE) &&
        (hasSignature(marker, SIGNATURE_SPAN_MARKER) ||
         hasSignature(marker, SIGNATURE_DATA_DESCRIPTOR)))
        at += ZIP_SIGNATURE_SIZE;
    uint32_t entries = directory.entries;
    for (uint32_t i = 0;; ++i) {
        uint32_t next = i < entries ? localOffset(directory, i) : directory.offset;
        if (at != next) refuseUnlisted(directory, at, next);
        if (i == entries) break;
        at = readListedEntry(directory, i, entry);
        // The directory's sizes say where the data ends; what stands between
        // there and the next entry must be the length of a data descriptor.
        // Its first word is not looked at: a descriptor without its
        // signature may hold a CRC that reads like one.
        if (entry.hasDataDescriptor) {
            uint32_t following = i + 1 < entries ? localOffset(directory, i + 1) : directory.offset;
            uint32_t gap = following - at;
            at += following >= at && gap >= ZIP_DESCRIPTOR_SHORTEST &&
                          gap <= ZIP_DESCRIPTOR_LONGEST && gap % 4 == 0
                      ? gap
                      : ZIP_SIGNATURE_SIZE + ZIP_DESCRIPTOR_SHORTEST;
        }
    }
    directory.readingAhead = false;
}
