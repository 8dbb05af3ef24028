// All positioning is by reads and by seeks relative to the current position,
// except the one seek to the first record at the start of the run; entry data
// is read exactly to its end, so no seek follows an extracted entry.
#include "extract/extraction_run.h"

#include "base/bytes.h"
#include "container/abort.h"
#include "container/catalog.h"
#include "container/sfx_config.h"
#include "crypt/traditional.h"
#include "extract/archive_input.h"
#include "extract/entry_name.h"
#include "extract/extra_fields.h"
#include "extract/local_header.h"
#include "extract/output_files.h"
#include "extract/safe_names.h"
#include "extract/signatures.h"
#include "extract/spanned.h"
#include "platform/platform.h"
#include "startup/session.h"

// The fixed parts of the records after their signatures, and the offsets of
// the fields that are used.
constexpr uint32_t CENTRAL_HEADER_SIZE = 42;
constexpr uint32_t CENTRAL_NAME_LENGTH = 24;
constexpr uint32_t CENTRAL_EXTRA_LENGTH = 26;
constexpr uint32_t CENTRAL_COMMENT_LENGTH = 28;
constexpr uint32_t END_RECORD_SIZE = 18;
constexpr uint32_t END_COMMENT_LENGTH = 16;
constexpr uint32_t DATA_DESCRIPTOR_SIZE = 16;
// Room for the local extra fields that are read; what lies beyond is
// stepped over unread.
constexpr uint32_t EXTRA_FIELD_CAPACITY = 1024;

static bool readWhole(uint8_t* target, uint32_t size) {
    return platformRead(Session.archiveFile, target, size) == int32_t(size);
}

static void readRecord(uint8_t* target, uint32_t size, int32_t errorCode) {
    if (!readWhole(target, size)) readError(errorCode);
}

// A signature or local header that does not fit whole at the end of a disk's
// piece is read afresh from the start of the next disk; the partial bytes are
// dropped.
static void readRecordAcrossDisks(uint8_t* target, uint32_t size, int32_t singleCode, int32_t spannedCode) {
    if (readWhole(target, size)) return;
    if (!Session.spanned) readError(singleCode);
    requestNextDisk();
    if (!readWhole(target, size)) readError(spannedCode);
}

// Seeks forward over count bytes; a count beyond the seek's signed range is
// stepped over in parts.
static void skipBytes(uint32_t count) {
    constexpr uint32_t largestStep = 0x40000000u;
    while (count > largestStep) {
        platformSeek(Session.archiveFile, int32_t(largestStep), SEEK_FROM_CURRENT);
        count -= largestStep;
    }
    if (count) platformSeek(Session.archiveFile, int32_t(count), SEEK_FROM_CURRENT);
}

// Entry data runs on from one disk of a spanned set into the next also when
// it is stepped over, but a seek stays within the current piece: there the
// rest is read through on the following disks and dropped, so that the walk
// goes on at the record after the data rather than somewhere inside it.
static void skipEntryData() {
    if (!Session.spanned) {
        skipBytes(LocalHeader.compressedSize);
        return;
    }
    while (refill() != 0) {
    }
}

[[noreturn]] static void refuseLongName() { fatalError(catalogText(CATALOG_NAME_TOO_LONG)); }

int32_t runExtraction() {
    Session.extracting = true;
    AbortFrame frame;
    volatile int32_t code = ARM_ABORT_FRAME(frame);
    if (code == 0) {
        platformSetWaitCursor(true);
        // Disk 1 of a spanned set holds the program and the first piece
        // behind it (.EXE pieces), or a piece of its own (.ZIP pieces).
        if (Session.spanned) requestDisk(1, Session.spanPieceIsExe);
        if (!Session.spanned || Session.spanPieceIsExe) {
            int32_t offset = int32_t(SfxConfig.archiveOffset);
            if (offset < 0 || platformSeek(Session.archiveFile, offset, SEEK_FROM_START) != offset)
                fatalError(catalogText(CATALOG_IO_ERROR));
        }
        walkArchive();
    } else if (Session.outputFile != NO_FILE) {
        // What was written stays: whole blocks, the file system's own times.
        platformClose(Session.outputFile);
        Session.outputFile = NO_FILE;
    }
    leaveAbortFrame(&frame);
    platformSetWaitCursor(false);
    Session.extracting = false;
    return code;
}

// A spanned set is read leniently: its split marker and any bytes that are no
// signature are passed over, and its central directory, on the last disk, is
// never asked for: the walk ends at its first header.
void walkArchive() {
    for (;;) {
        uint8_t signature[SIGNATURE_SIZE];
        readRecordAcrossDisks(signature, SIGNATURE_SIZE, READ_ERROR_SIGNATURE, READ_ERROR_SPAN_SIGNATURE);
        if (sameBytes(signature, SIG_LOCAL, SIGNATURE_SIZE)) {
            processLocalEntry();
        } else if (sameBytes(signature, SIG_CENTRAL, SIGNATURE_SIZE)) {
            if (Session.spanned) return;
            skipCentralHeader();
        } else if (sameBytes(signature, SIG_END, SIGNATURE_SIZE)) {
            readEndRecord();
            return;
        } else if (!Session.spanned && !sameBytes(signature, SIG_SPAN_MARKER, SIGNATURE_SIZE)) {
            // SIG_SPAN too: a split archive's opening marker has no place here.
            fatalError(catalogText(CATALOG_INVALID_HEADER));
        }
    }
}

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

static void readLocalHeader() {
    uint8_t raw[LOCAL_HEADER_SIZE];
    readRecordAcrossDisks(raw, LOCAL_HEADER_SIZE, READ_ERROR_LOCAL_HEADER, READ_ERROR_SPAN_LOCAL_HEADER);
    decodeLocalHeader(raw);
}

static void processFolderEntry() {
    createFolders();
    // An empty folder written with a compressed empty stream has data to step
    // over; a folder entry with real contents is not one this walk understands.
    if (LocalHeader.uncompressedSize == 0 && LocalHeader.compressedSize > 0) skipEntryData();
}

// The walk finds an entry's end by its local header alone, so an entry whose
// local header does not give its size cannot be read, and is refused before
// anything of it is made rather than written empty or wrong:
// - written to a pipe, an archive carries its sizes only in the data
//   descriptor after the data, leaving zeros in the local header (a
//   compressed stream is never empty; an empty stored file stays readable);
// - sizes of 0xFFFFFFFF stand for the real ones in a Zip64 extra field.
constexpr uint32_t ZIP64_SIZE_MARK = 0xFFFFFFFFu;

static void refuseUnknownSize() {
    bool streamed = Session.hasDataDescriptor && LocalHeader.compressedSize == 0 &&
                    (LocalHeader.method != METHOD_STORED || LocalHeader.uncompressedSize != 0);
    bool zip64 = LocalHeader.compressedSize == ZIP64_SIZE_MARK || LocalHeader.uncompressedSize == ZIP64_SIZE_MARK;
    if (streamed || zip64) fatalError(catalogText(CATALOG_INVALID_HEADER));
}

static void processFileEntry() {
    refuseUnknownSize();
    composeOutputPath();
    createFolders();
    if (!confirmOverwrite()) {
        skipEntryData();
        return;
    }
    if (Session.encrypted && !checkPassword())
        fatalError(catalogText(Session.password ? CATALOG_WRONG_PASSWORD : CATALOG_NO_PASSWORD));
    extractEntry();
}

void processLocalEntry() {
    readLocalHeader();
    Session.encrypted = (LocalHeader.flags & ENTRY_FLAG_ENCRYPTED) != 0;
    Session.hasDataDescriptor = (LocalHeader.flags & ENTRY_FLAG_DATA_DESCRIPTOR) != 0;
    if (LocalHeader.nameLength > MAX_ENTRY_NAME) refuseLongName();
    readEntryName(LocalHeader.nameLength, Session.entryName);
    static uint8_t extra[EXTRA_FIELD_CAPACITY];
    uint32_t kept = LocalHeader.extraLength < EXTRA_FIELD_CAPACITY ? LocalHeader.extraLength : EXTRA_FIELD_CAPACITY;
    readRecord(extra, kept, READ_ERROR_EXTRA_FIELD);
    skipBytes(LocalHeader.extraLength - kept);
    parseExtraFields(extra, kept, Session.entryName, LocalHeader.nameLength, &EntryFields);
    takeEntryName(LocalHeader.flags, &EntryFields);
    // A NUL inside the stored name ends it, here as everywhere the name is used.
    if (endsWithSeparator(Session.entryName)) processFolderEntry();
    else processFileEntry();

    // The descriptor repeats what the local header already said; it is not read.
    if (Session.hasDataDescriptor) skipBytes(DATA_DESCRIPTOR_SIZE);
}

void skipCentralHeader() {
    uint8_t raw[CENTRAL_HEADER_SIZE];
    readRecord(raw, CENTRAL_HEADER_SIZE, READ_ERROR_CENTRAL_HEADER);
    uint16_t nameLength = readU16(raw + CENTRAL_NAME_LENGTH);
    if (nameLength > MAX_ENTRY_NAME) refuseLongName();
    readEntryName(nameLength, Session.entryName);
    skipBytes(readU16(raw + CENTRAL_EXTRA_LENGTH));
    skipBytes(readU16(raw + CENTRAL_COMMENT_LENGTH));
}

void readEndRecord() {
    uint8_t raw[END_RECORD_SIZE];
    readRecord(raw, END_RECORD_SIZE, READ_ERROR_END_RECORD);
    skipBytes(readU16(raw + END_COMMENT_LENGTH));
}
