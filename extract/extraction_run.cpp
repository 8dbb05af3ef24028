// The run unpacks what the central directory lists (extract/
// central_directory), in the order the entries stand in the file or the set:
// a single file is checked whole first, a set entry by entry. Each entry is
// read from where its directory header says it begins, so what lies between
// entries (data descriptors, bytes no header accounts for, the rest of a
// declined file) is never read, and a set's disks are asked for only when
// an entry begins on them.
#include "extract/extraction_run.h"

#include "base/bytes.h"
#include "extract/archive_input.h"
#include "extract/central_directory.h"
#include "extract/entry.h"
#include "extract/entry_name.h"
#include "extract/extract_output.h"
#include "extract/output_files.h"
#include "extract/password_check.h"
#include "platform/dialog_hooks.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/messages.h"
#include "runtime/session.h"
#include "runtime/settings.h"

// Room for the local extra fields that are read; what lies beyond is
// stepped over unread.
constexpr uint32_t EXTRA_FIELD_CAPACITY = 1024;

// Seeks forward over count bytes.
static void skipBytes(uint32_t count) { platformSeek(Session.archiveFile, int32_t(count), SEEK_FROM_CURRENT); }

// ---- The run ----------------------------------------------------------------

static void walkListedEntries(Entry& entry);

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
    // The room for one entry, which the directory's checks and the walk
    // fill in turn: one frame holds it, the one that lasts the whole run.
    Entry entry;
    AbortFrame frame;
    volatile int32_t code = ARM_ABORT_FRAME(frame);
    if (code == 0) {
        platformSetWaitCursor(true);
        readCentralDirectory(entry);
        if (!Settings.spanned) checkLocalEntries(entry);
        walkListedEntries(entry);
    } else {
        discardOutputFile();
    }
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

// After the name: the local extra field, and from it and the entry's
// directory header the name the entry is written under and its exact times.
// The directory's header decides the name, as it does for every tool that
// lists the archive; the local fields give the times where they hold a
// better kind than the directory's copy (which often holds none). Safety is
// checked on the name as written.
static void takeLocalExtraFields(Entry& entry) {
    static uint8_t extra[EXTRA_FIELD_CAPACITY];
    const LocalHeaderRecord& header = entry.header;
    uint32_t kept = header.extraLength < EXTRA_FIELD_CAPACITY ? header.extraLength : EXTRA_FIELD_CAPACITY;
    if (kept && platformRead(Session.archiveFile, extra, kept) != int32_t(kept)) readError(READ_ERROR_EXTRA_FIELD);
    if (header.extraLength > kept) skipBytes(header.extraLength - kept);
    ExtraFieldsRecord local;
    parseExtraFields(extra, kept, entry.storedName, header.nameLength, &local);
    const uint8_t* central = entry.centralHeader;
    ExtraFieldsRecord& fields = entry.fields;
    parseExtraFields(central + CENTRAL_HEADER_SIZE + header.nameLength, readU16(central + CENTRAL_EXTRA_LENGTH),
                     entry.storedName, header.nameLength, &fields);
    if (local.timeSource > fields.timeSource) {
        fields.modified = local.modified;
        fields.accessed = local.accessed;
        fields.created = local.created;
        fields.timeSource = local.timeSource;
    }
    takeEntryName(entry, fields);
    // A NUL inside the stored name ends it, here as everywhere the name is used.
    entry.folder = endsWithSeparator(entry.displayName);
}

static void processFileEntry(const Entry& entry, ArchiveInputRecord& input) {
    // The answer No skips the entry before anything of it is decoded; the
    // next entry is read from where the directory says.
    if (!confirmOverwrite(entry)) return;
    if (entry.encrypted && !checkPassword(entry, input, Session.password))
        fatalText(Session.password ? CATALOG_WRONG_PASSWORD : CATALOG_NO_PASSWORD);
    extractEntry(entry);
}

// ---- The entries in the order they stand in the file ------------------------

ABORT_GUARDED static void walkListedEntries(Entry& entry) {
    for (uint32_t i = 0; i < CentralDirectory.entries; ++i) {
        readListedEntry(i, entry);
        takeLocalExtraFields(entry);
        composeOutputPath(entry, Session.unzipFolder);
        createFolders(entry);
        if (!entry.folder) processFileEntry(entry, ArchiveInput);
        // Folders and empty files write nothing: the dialog is kept alive here too.
        if (platformBusyLoop()) raiseAbort(AbortCancelled);
    }
}
