// A single file is walked against its central directory (extract/
// central_directory), read whole before anything is made. A spanned set,
// whose directory is on its last disk, is walked by its signatures alone.
// Positioning is by reads and by seeks relative to the current position,
// except the seeks to the directory and to the first record at the start of
// the run.
#include "extract/extraction_run.h"

#include "base/bytes.h"
#include "crypt/traditional.h"
#include "extract/archive_input.h"
#include "extract/central_directory.h"
#include "extract/entry_name.h"
#include "extract/extra_fields.h"
#include "extract/extract_output.h"
#include "extract/local_header.h"
#include "extract/output_files.h"
#include "extract/password_check.h"
#include "extract/safe_names.h"
#include "extract/signatures.h"
#include "extract/spanned.h"
#include "format/sfx_config.h"
#include "inflate/inflate.h"
#include "platform/dialog_hooks.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/messages.h"
#include "runtime/session.h"
#include "runtime/settings.h"

// A data descriptor: its optional signature, then CRC-32, compressed and
// uncompressed size.
constexpr uint32_t DESCRIPTOR_VALUES_SIZE = 12;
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
    if (!Settings.spanned) readError(singleCode);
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

// Steps over what is left of the entry's data: all of it for a declined
// entry, the bytes after a Deflate stream that ended early. Entry data runs
// on from one disk of a spanned set into the next also when it is stepped
// over, but a seek stays within the current piece: there the rest is read
// through on the following disks and dropped.
static void skipEntryData() {
    if (!Settings.spanned) {
        skipBytes(LocalHeader.compressedSize);
        LocalHeader.compressedSize = 0;
        return;
    }
    while (refill() != 0) {
    }
}

// Reads a data descriptor into descriptor, whose first `carried` bytes are
// there already; returns the offset of its CRC-32: 4 after the signature,
// 0 without one (which the format allows and older writers use).
static uint32_t readDescriptor(uint8_t* descriptor, uint32_t carried) {
    if (!readAcrossDisks(descriptor + carried, DESCRIPTOR_VALUES_SIZE - carried))
        readError(READ_ERROR_DATA_DESCRIPTOR);
    if (!sameBytes(descriptor, SIG_DATA_DESCRIPTOR, SIGNATURE_SIZE)) return 0;
    if (!readAcrossDisks(descriptor + DESCRIPTOR_VALUES_SIZE, SIGNATURE_SIZE)) readError(READ_ERROR_DATA_DESCRIPTOR);
    return SIGNATURE_SIZE;
}

// Returns the descriptor's length.
static uint32_t stepOverDescriptor() {
    uint8_t descriptor[DESCRIPTOR_VALUES_SIZE + SIGNATURE_SIZE];
    return DESCRIPTOR_VALUES_SIZE + readDescriptor(descriptor, 0);
}

void readStreamedDescriptor() {
    // The bytes the inflater read ahead beyond the stream's last byte are
    // the descriptor's first bytes.
    uint8_t descriptor[DESCRIPTOR_VALUES_SIZE + SIGNATURE_SIZE];
    static_assert(INFLATE_UNUSED_INPUT_MAX <= DESCRIPTOR_VALUES_SIZE, "read-ahead bytes fit the descriptor");
    uint32_t carried = inflateUnusedInput(ProgramInflater, descriptor);
    const uint8_t* values = descriptor + readDescriptor(descriptor, carried);
    LocalHeader.crc32 = readU32(values);
    LocalHeader.compressedSize = readU32(values + 4);
    LocalHeader.uncompressedSize = readU32(values + 8);
    ArchiveInput.streamed = false;
}

// ---- The run ----------------------------------------------------------------

static void seekToArchive() {
    int32_t offset = int32_t(SfxConfig.archiveOffset);
    if (offset < 0 || platformSeek(Session.archiveFile, offset, SEEK_FROM_START) != offset)
        fatalText(CATALOG_IO_ERROR);
}

static void walkLocalEntries();

int32_t runExtraction() {
    prepareArchiveInput();
    prepareExtractOutput();
    Session.extracting = true;
    Session.bytesDone = 0;
    Session.lastProgressBytes = 0;
    Session.meterPosition = 0;
    Session.filesDone = 0;
    forgetKnownFolders();
    logFormat(LOG_FOLDER, argText(Session.unzipFolder));
    AbortFrame frame;
    volatile int32_t code = ARM_ABORT_FRAME(frame);
    if (code == 0) {
        platformSetWaitCursor(true);
        if (Settings.spanned) {
            // Disk 1 holds the program and the first piece behind it (.EXE
            // pieces), or a piece of its own (.ZIP pieces).
            requestDisk(1, Settings.spanPieceIsExe);
            if (Settings.spanPieceIsExe) seekToArchive();
            walkArchive();
        } else {
            seekToArchive();
            readCentralDirectory();
            seekToArchive();
            walkLocalEntries();
        }
    } else {
        discardOutputFile();
    }
    ArchiveInput.streamed = false;
    releaseCentralDirectory();
    leaveAbortFrame(&frame);
    platformSetWaitCursor(false);
    Session.extracting = false;
    return code;
}

void unzippedText(char* text) {
    FormatArg arg = argNumber(int32_t(Session.filesDone));
    formatText(text, MESSAGE_TEXT_CAPACITY, catalogText(CATALOG_FILES_UNZIPPED), &arg, 1);
}

// ---- One entry --------------------------------------------------------------

// After the local header: its flags and its stored name, as stored (the
// directory's copy is compared with it byte for byte).
static void readLocalName() {
    Session.encrypted = (LocalHeader.flags & ENTRY_FLAG_ENCRYPTED) != 0;
    Session.askPassword = Session.encrypted;
    Session.hasDataDescriptor = (LocalHeader.flags & ENTRY_FLAG_DATA_DESCRIPTOR) != 0;
    if (LocalHeader.nameLength > MAX_ENTRY_NAME) refuseLongName();
    readEntryName(LocalHeader.nameLength, Session.entryName);
}

// After the name: the local extra field, and from it and the entry's
// directory header the name the entry is written under and its exact times.
// Where there is a directory its header decides the name, as it does for
// every tool that lists the archive; the local fields give the times where
// they hold a better kind than the directory's copy (which often holds
// none). Safety is checked on the name as written.
static void takeLocalExtraFields() {
    static uint8_t extra[EXTRA_FIELD_CAPACITY];
    uint32_t kept = LocalHeader.extraLength < EXTRA_FIELD_CAPACITY ? LocalHeader.extraLength : EXTRA_FIELD_CAPACITY;
    readRecord(extra, kept, READ_ERROR_EXTRA_FIELD);
    skipBytes(LocalHeader.extraLength - kept);
    parseExtraFields(extra, kept, Session.entryName, LocalHeader.nameLength, &EntryFields);
    if (CentralEntry.header) {
        ExtraFieldsRecord local = EntryFields;
        parseExtraFields(CentralEntry.extra, CentralEntry.extraLength, Session.entryName, LocalHeader.nameLength,
                         &EntryFields);
        if (local.timeSource > EntryFields.timeSource) {
            EntryFields.modified = local.modified;
            EntryFields.accessed = local.accessed;
            EntryFields.created = local.created;
            EntryFields.timeSource = local.timeSource;
        }
    }
    takeEntryName(CentralEntry.header, &EntryFields);
}

// A NUL inside the stored name ends it, here as everywhere the name is used.
static bool isFolderEntry() { return endsWithSeparator(Session.entryName); }

// A streamed entry of a spanned set that is not written (a folder, or the
// answer No) is decoded all the same, since only its stream's end shows
// where the next record begins; the output goes nowhere.
static void discardStream() {
    resetOutput();
    ArchiveInput.available = 0;
    inflateStream(ProgramInflater, ArchiveInput, ExtractOutput);
    readStreamedDescriptor();
}

static void processFileEntry() {
    composeOutputPath();
    createFolders(false);
    // The answer No skips the entry before anything of it is decoded; the
    // walk steps over its data.
    if (!confirmOverwrite()) {
        if (ArchiveInput.streamed) discardStream();
        return;
    }
    if (Session.encrypted && !checkPassword()) fatalText(Session.password ? CATALOG_WRONG_PASSWORD : CATALOG_NO_PASSWORD);
    extractEntry();
}

// Folders, and the files after the Unzip-to folder; the data is read or
// stepped over to the end of its stream or of what the entry declares.
static void processEntryData() {
    if (isFolderEntry()) {
        createFolders(true);
        if (ArchiveInput.streamed) discardStream();
    } else {
        processFileEntry();
    }
    // Folders and empty files write nothing: the dialog is kept alive here too.
    if (platformBusyLoop()) raiseAbort(AbortCancelled);
}

// ---- A single file: the local entries against the directory ----------------

ABORT_GUARDED static void walkLocalEntries() {
    uint32_t position = SfxConfig.archiveOffset;
    while (position < CentralDirectory.offset) {
        uint8_t raw[SIGNATURE_SIZE + LOCAL_HEADER_SIZE];
        readRecord(raw, sizeof raw, READ_ERROR_LOCAL_HEADER);
        if (sameBytes(raw, SIG_SPAN_MARKER, SIGNATURE_SIZE)) {
            platformSeek(Session.archiveFile, -int32_t(LOCAL_HEADER_SIZE), SEEK_FROM_CURRENT);
            position += SIGNATURE_SIZE;
            continue;
        }
        if (!sameBytes(raw, SIG_LOCAL, SIGNATURE_SIZE)) fatalText(CATALOG_INVALID_HEADER);
        decodeLocalHeader(raw + SIGNATURE_SIZE);
        readLocalName();
        matchLocalEntry(position, raw + SIGNATURE_SIZE);
        takeLocalExtraFields();
        position += SIGNATURE_SIZE + LOCAL_HEADER_SIZE + LocalHeader.nameLength + LocalHeader.extraLength +
                    LocalHeader.compressedSize;
        processEntryData();
        skipEntryData();
        if (Session.hasDataDescriptor) position += stepOverDescriptor();
    }
    checkEveryEntryMatched();
}

// ---- A spanned set: the records by their signatures -------------------------

void processLocalEntry() {
    uint8_t raw[LOCAL_HEADER_SIZE];
    readRecordAcrossDisks(raw, LOCAL_HEADER_SIZE, READ_ERROR_LOCAL_HEADER, READ_ERROR_SPAN_LOCAL_HEADER);
    decodeLocalHeader(raw);
    readLocalName();
    takeLocalExtraFields();
    if (LocalHeader.compressedSize == ZIP64_MARK || LocalHeader.uncompressedSize == ZIP64_MARK)
        refuseEntry(CATALOG_ZIP64);

    // Without the directory, a streamed entry's data has no known length.
    // A Deflate stream marks its own end; stored data does not.
    // A stored folder has no data whatever its flags say.
    bool streamed = Session.hasDataDescriptor && LocalHeader.compressedSize == 0;
    if (streamed && LocalHeader.method == METHOD_DEFLATED) {
        ArchiveInput.streamed = true;
        LocalHeader.compressedSize = ZIP64_MARK;
        LocalHeader.uncompressedSize = ZIP64_MARK;
        // Decoding the stream reads its descriptor too.
        processEntryData();
        return;
    }
    if (streamed && !isFolderEntry()) refuseEntry(CATALOG_STREAMED_STORED);
    processEntryData();
    skipEntryData();
    if (Session.hasDataDescriptor) stepOverDescriptor();
}

// The set is read leniently: its split marker and any bytes that are no
// signature are passed over, and its central directory, on the last disk, is
// never asked for: the walk ends at its first header.
ABORT_GUARDED void walkArchive() {
    for (;;) {
        uint8_t signature[SIGNATURE_SIZE];
        readRecordAcrossDisks(signature, SIGNATURE_SIZE, READ_ERROR_SIGNATURE, READ_ERROR_SPAN_SIGNATURE);
        if (sameBytes(signature, SIG_LOCAL, SIGNATURE_SIZE)) {
            processLocalEntry();
        } else if (sameBytes(signature, SIG_CENTRAL, SIGNATURE_SIZE)) {
            return;
        } else if (sameBytes(signature, SIG_END, SIGNATURE_SIZE)) {
            readEndRecord();
            return;
        }
    }
}

void readEndRecord() {
    // Its signature has been read already.
    uint8_t raw[END_RECORD_SIZE - SIGNATURE_SIZE];
    readRecord(raw, sizeof raw, READ_ERROR_END_RECORD);
    skipBytes(readU16(raw + END_COMMENT_LENGTH - SIGNATURE_SIZE));
}
