// The run unpacks what the central directory lists (extract/
// central_directory), in the order the entries stand in the file or the set:
// a single file is checked whole first, a set entry by entry. Each entry is
// read from where its directory header says it begins, so what lies between
// entries (data descriptors, bytes no header accounts for, the rest of a
// declined file) is never read, and a set's disks are asked for only when
// an entry begins on them.
#include "extract/extraction_run.h"

#include "base/bytes.h"
#include "extract/archive_file.h"
#include "extract/archive_input.h"
#include "extract/central_directory.h"
#include "extract/entry.h"
#include "extract/entry_name.h"
#include "extract/extract_output.h"
#include "extract/output_files.h"
#include "extract/password_check.h"
#include "extract/paths.h"
#include "platform/dialog_hooks.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/messages.h"

// Room for the local extra fields that are read (in the reader's chunk
// buffer, which holds no entry data between entries); what lies beyond is
// stepped over unread.
constexpr uint32_t EXTRA_FIELD_CAPACITY = 1024;
static_assert(EXTRA_FIELD_CAPACITY <= CHUNK_SIZE, "the extra fields fit in a chunk");

// Seeks forward over count bytes.
static void skipBytes(uint32_t count) {
    seekArchiveFile(int32_t(count), SEEK_FROM_CURRENT);
}

// ---- The run ----------------------------------------------------------------

// The run's reader, sink and directory: nothing outside this file names
// them; every step is handed the ones it works on. Zero-filled until the
// run prepares them (the stub holds no initialised writable data).
struct RunRecords {
    ArchiveInputRecord input;
    ExtractOutputRecord output;
    CentralDirectoryRecord directory;
};
static RunRecords Run;

static void unpackListedEntries(const RunRequest& request, Progress& progress, Entry& entry,
                                RunRecords& run);

// Kept out of line, so the run's records are reached through the one it is
// handed rather than by their fixed addresses.
__attribute__((noinline)) static int32_t runOn(RunRecords& run, const RunRequest& request,
                                               Progress& progress) {
    prepareArchiveInput(run.input, request.settings);
    prepareExtractOutput(run.output, request.overwriteAll, progress);
    progress.extracting = true;
    forgetKnownFolders(run.output);
    logFormat(LOG_FOLDER, argText(request.unzipFolder));
    // The room for one entry, which the directory's checks and the walk
    // fill in turn: one frame holds it, the one that lasts the whole run.
    Entry entry;
    AbortFrame frame;
    volatile int32_t code = ARM_ABORT_FRAME(frame);
    if (code == 0) {
        platformSetWaitCursor(true);
        readCentralDirectory(run.directory, run.input, entry);
        if (!request.settings.spanned) checkLocalEntries(run.directory, entry);
        unpackListedEntries(request, progress, entry, run);
    } else {
        discardOutputFile(run.output);
    }
    releaseCentralDirectory(run.directory);
    leaveAbortFrame(&frame);
    platformSetWaitCursor(false);
    progress.extracting = false;
    return code;
}

int32_t runExtraction(const RunRequest& request, Progress& progress) {
    return runOn(Run, request, progress);
}

void unzippedText(char* text, const Progress& progress) {
    FormatArg arg = argNumber(int32_t(progress.filesDone));
    formatCatalogText(text, CATALOG_FILES_UNZIPPED, &arg, 1);
}

// ---- One entry --------------------------------------------------------------

// After the name: the local extra field, and from it and the entry's
// directory header the name the entry is written under and its exact times.
// The directory's header decides the name, as it does for every tool that
// lists the archive; the local fields give the times where they hold a
// better kind than the directory's copy (which often holds none). Safety is
// checked on the name as written.
static void takeLocalExtraFields(Entry& entry, uint8_t* room) {
    const LocalHeaderRecord& header = entry.header;
    uint32_t kept =
        header.extraLength < EXTRA_FIELD_CAPACITY ? header.extraLength : EXTRA_FIELD_CAPACITY;
    if (kept && readArchiveFile(room, kept) != int32_t(kept))
        readError(READ_ERROR_EXTRA_FIELD);
    if (header.extraLength > kept) skipBytes(header.extraLength - kept);
    ExtraFieldsRecord local;
    parseExtraFields(room, kept, entry.storedName, header.nameLength, &local);
    const uint8_t* central = entry.centralHeader;
    ExtraFieldsRecord& fields = entry.fields;
    parseExtraFields(central + ZIP_CENTRAL_HEADER_SIZE + header.nameLength,
                     readU16(central + ZIP_CENTRAL_EXTRA_LENGTH), entry.storedName,
                     header.nameLength, &fields);
    if (local.timeSource > fields.timeSource) {
        copyBytes(&fields.modified, &local.modified, EXACT_TIMES_SIZE);
        fields.timeSource = local.timeSource;
    }
    takeEntryName(entry, fields);
    // A NUL inside the stored name ends it, here as everywhere the name is used.
    entry.folder = endsWithSeparator(entry.displayName);
}

static void processFileEntry(const Entry& entry, const char* password, RunRecords& run) {
    // The answer No skips the entry before anything of it is decoded; the
    // next entry is read from where the directory says.
    if (!confirmOverwrite(entry, run.output)) return;
    if (entry.encrypted && !checkPassword(entry, run.input, password))
        fatalText(password ? CATALOG_WRONG_PASSWORD : CATALOG_NO_PASSWORD);
    extractEntry(entry, run.input, run.output);
}

// ---- The entries in the order they stand in the file ------------------------

ABORT_GUARDED static void unpackListedEntries(const RunRequest& request, Progress& progress,
                                              Entry& entry, RunRecords& run) {
    for (uint32_t i = 0; i < run.directory.entries; ++i) {
        readListedEntry(run.directory, i, entry);
        progress.lastEncrypted = entry.encrypted;
        takeLocalExtraFields(entry, run.input.buffer);
        composeOutputPath(entry, request.unzipFolder);
        createFolders(entry, run.output);
        if (!entry.folder) processFileEntry(entry, request.password, run);
        // Folders and empty files write nothing: the dialog is kept alive here too.
        if (platformBusyLoop()) raiseAbort(AbortCancelled);
    }
}
