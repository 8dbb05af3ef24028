// Output files. Paths here are at most 260 characters, the platform's limit:
// a composed path that would be longer stops the run before anything of the
// entry is made, so no path is ever cut short and written somewhere else.
//
// A file is written under a temporary name of its own in its folder and put
// in place under its real name (replacing the old file there, when the user
// agreed) only once its size and CRC-32 are right. A run that stops on the
// way removes the temporary file: the folder holds the old file or the new
// one, never a damaged one under a real name.
#include "extract/output_files.h"

#include "base/bytes.h"
#include "base/crc32.h"
#include "extract/extract_output.h"
#include "extract/paths.h"
#include "inflate/inflate.h"
#include "platform/dialog_hooks.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/messages.h"
#include "runtime/session.h"

// ---- What the run already knows exists ----------------------------------------

// Asking the system whether a folder or a drive exists costs a round trip per
// question, and entries come folder by folder: so the run remembers the
// folder of the last file or folder entry (which it found or made, with every
// folder above it) and the drive letter it last found valid, in its output
// record. A remembered folder that someone removes during the run is not made
// again: creating the next file in it fails with the usual message, so
// nothing is written anywhere else. Names that differ only in case are simply
// asked again. When the run made the remembered folder (or a folder above
// it), no name in it can be taken but by the run's own files.

void forgetKnownFolders(ExtractOutputRecord& output) {
    output.knownFolder[0] = 0;
    output.knownDrive = 0;
    output.knownFolderMade = false;
}

// True when the first length characters of path name the known folder or a
// folder above it.
static bool isKnownFolder(const char* known, const char* path, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        if (known[i] != path[i]) return false;
    return known[length] == 0 || isSeparator(known[length]);
}

// ---- Composing paths --------------------------------------------------------

// Room for the folder, a separator and the longest name, so that the length
// can be checked before the result is cut to the platform's limit.
constexpr uint32_t LONG_PATH_CAPACITY = PATH_CAPACITY + 1 + MAX_ENTRY_NAME * UTF8_GROWTH + 1;

// Puts the Unzip-to folder in front of a stored name into target. One leading
// separator of the name is dropped also when the folder is empty, so that a
// name never turns into a path rooted on the current drive; two leading
// separators never get here (takeEntryName refuses them). Stops the run when the
// result would be longer than the platform allows.
void composeOutputPath(Entry& entry, const char* unzipFolder) {
    char path[LONG_PATH_CAPACITY];
    path[0] = 0;
    if (unzipFolder[0]) {
        copyText(path, unzipFolder, LONG_PATH_CAPACITY);
        appendSeparator(path, LONG_PATH_CAPACITY);
    }
    const char* name = entry.displayName;
    appendText(path, isSeparator(name[0]) ? name + 1 : name, LONG_PATH_CAPACITY);
    if (platformTextUnits(path) > PATH_CHARACTERS || textLength(path) >= PATH_CAPACITY)
        fatalNamed(CATALOG_PATH_TOO_LONG, name);
    for (char* p = path; *p; p = const_cast<char*>(nextCharacter(p)))
        if (*p == '/') *p = '\\';
    copyText(entry.outputPath, path, PATH_CAPACITY);
}

// The offset of the separator or NUL that ends the component starting at start.
static uint32_t componentEnd(const char* path, uint32_t start) {
    const char* p = path + start;
    while (*p && !isSeparator(*p))
        p = nextCharacter(p);
    return uint32_t(p - path);
}

void createFolders(const Entry& entry, ExtractOutputRecord& output) {
    char path[PATH_CAPACITY];
    copyText(path, entry.outputPath, PATH_CAPACITY);

    if (path[1] == ':' && path[0] != output.knownDrive) {
        if (!driveIsValid(path)) {
            char letter[2] = {path[0], 0};
            fatalNamed(CATALOG_INVALID_DRIVE, letter);
        }
        output.knownDrive = path[0];
    }

    // A network path's server and share exist or not; they are never made.
    uint32_t walk = 0;
    if (isSeparator(path[0]) && isSeparator(path[1])) {
        walk = componentEnd(path, 2);
        if (path[walk]) walk = componentEnd(path, walk + 1);
    }
    if (isSeparator(path[walk])) ++walk;

    // The last component of a file path is the file; a folder path ends in a
    // separator, so every component of it is a folder.
    uint32_t stop = uint32_t(lastComponent(path) - path);
    // The remembered folder keeps its mark for the entries that come into
    // it; a folder above it, which the walk need not look at, loses it.
    if (!stop || output.knownFolder[stop - 1]) output.knownFolderMade = false;
    while (walk < stop) {
        uint32_t cut = componentEnd(path, walk);
        // An empty component (two separators in a row) names no new folder.
        if (cut > walk) {
            path[cut] = 0;
            bool bareDrive = cut == 2 && path[1] == ':';
            if (!bareDrive && !isKnownFolder(output.knownFolder, path, cut)) {
                output.knownFolderMade = !pathExists(path);
                if (output.knownFolderMade && !platformCreateFolder(path))
                    fatalNamed(CATALOG_CANNOT_CREATE_FOLDER, path);
            }
            path[cut] = '\\';
        }
        walk = cut + 1;
    }
    if (stop > 0) {
        path[stop - 1] = 0;
        copyText(output.knownFolder, path, PATH_CAPACITY);
    }
}

// ---- Writing one file --------------------------------------------------------

// Whether the file that has the entry's name is replaced: overwriting
// without prompting, or the user's answer. Cancel aborts with code 1.
static bool mayReplace(const Entry& entry, ExtractOutputRecord& output) {
    if (output.overwriteAll) return true;
    showProgress(*output.progress);
    FormatArg arg = argText(entry.outputPath);
    char text[MESSAGE_TEXT_CAPACITY];
    formatCatalogText(text, CATALOG_OVERWRITE_QUESTION, &arg, 1);
    switch (messageBox(text, MB_YESNOCANCEL)) {
    case IDYES:
        return true;
    case IDNO:
        logFormat(LOG_KEPT, arg);
        return false;
    // Cancel, and a box that could not be shown: nothing is overwritten.
    default:
        raiseAbort(AbortCancelled);
    }
}

// Each look-up of a name that is free costs Wine a read of the whole folder,
// so a name is not looked up in a folder this run made, where only its own
// files can be (an archive that names a file twice): putting the file in
// place finds out.
bool confirmOverwrite(const Entry& entry, ExtractOutputRecord& output) {
    // The question is asked before anything of the entry is decoded.
    output.replacing = !output.knownFolderMade && pathExists(entry.outputPath);
    return !output.replacing || mayReplace(entry, output);
}

// The temporary name: "~", eight hexadecimal digits made of the process's
// identifier and a count, ".tmp". It is only ever created new, so it never
// takes over a file of that name, be it another run's or one left by a run
// that was killed: a name that is taken is passed over for the next count,
// and a folder where no name can be made is no place for the file.
constexpr uint32_t TEMPORARY_NAME_ATTEMPTS = 64;
static const char TEMPORARY_NAME[] = "~%08x.tmp";

static void createOutputFile(const Entry& entry, ExtractOutputRecord& output) {
    char* temporary = output.temporary;
    copyText(temporary, entry.outputPath, PATH_CAPACITY);
    char* name = const_cast<char*>(lastComponent(temporary));
    uint32_t room = PATH_CAPACITY - uint32_t(name - temporary);
    for (uint32_t attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        FormatArg arg = argHex((platformProcessId() << 16) + ++output.temporaryNumber);
        formatText(name, room, TEMPORARY_NAME, &arg, 1);
        output.file = platformCreateFile(temporary, FILE_ONLY_NEW);
        if (output.file != NO_FILE) return;
    }
    temporary[0] = 0;
    fatalNamed(CATALOG_CANNOT_CREATE_FILE, entry.outputPath);
}

void discardOutputFile(ExtractOutputRecord& output) {
    if (output.file != NO_FILE) platformClose(output.file);
    output.file = NO_FILE;
    if (output.temporary[0]) platformDeleteFile(output.temporary);
    output.temporary[0] = 0;
}

// The finished file takes its name, replacing the file there only when the
// user agreed to it. A name that was not looked up before, or was free then,
// and is taken now is asked about now.
static void putInPlace(const Entry& entry, ExtractOutputRecord& output) {
    const char* path = entry.outputPath;
    bool replaced = output.replacing;
    if (!platformRenameFile(&output.file, output.temporary, path, replaced)) {
        if (replaced || !pathExists(path)) fatalNamed(CATALOG_CANNOT_CREATE_FILE, path);
        if (!mayReplace(entry, output)) {
            discardOutputFile(output);
            return;
        }
        if (!platformRenameFile(&output.file, output.temporary, path, true))
            fatalNamed(CATALOG_CANNOT_CREATE_FILE, path);
        replaced = true;
    }
    output.temporary[0] = 0;
    ++output.progress->filesDone;
    // Closes the file where the rename left it open.
    discardOutputFile(output);
    logFormat(replaced ? LOG_REPLACED : LOG_MADE, argText(path));
}

void extractEntry(const Entry& entry, ArchiveInputRecord& input, ExtractOutputRecord& output) {
    const LocalHeaderRecord& header = entry.header;
    beginEntryOutput(output, header.uncompressedSize, entry.outputPath);

    createOutputFile(entry, output);

    if (header.compressedSize > 0) {
        if (header.method != ZIP_METHOD_STORED && header.method != ZIP_METHOD_DEFLATED)
            fatalText(CATALOG_UNSUPPORTED_METHOD);
        platformShowCurrentEntry(entry.displayName);
        if (header.method == ZIP_METHOD_STORED)
            copyStream(input, output);
        else
            // A damaged stream shows as a short output or a CRC mismatch below.
            inflateStream(ProgramInflater, input, output);
    }

    finishOutput(output);
    uint32_t crc = ~output.crc;
    if (crc != header.crc32) {
        FormatArg args[] = {argText(entry.outputPath), argHex(crc), argHex(header.crc32)};
        fatalCatalogText(CATALOG_BAD_CRC, args, 3);
    }
    setFileTimes(entry, output.file);
    putInPlace(entry, output);
}

// ---- Date and time -------------------------------------------------------------

// DOS time: seconds / 2 in bits 0-4, minutes in 5-10, hours in 11-15.
// DOS date: day in bits 0-4, month in 5-8, years since 1980 in 9-15.
struct DosField {
    uint32_t shift;
    uint32_t mask;
};
constexpr DosField DOS_SECONDS = {0, 0x1F};
constexpr DosField DOS_MINUTES = {5, 0x3F};
constexpr DosField DOS_HOURS = {11, 0x1F};
constexpr DosField DOS_DAY = {0, 0x1F};
constexpr DosField DOS_MONTH = {5, 0x0F};
constexpr DosField DOS_YEAR = {9, 0x7F};
constexpr uint32_t DOS_EPOCH_YEAR = 1980;

static uint32_t getField(uint16_t word, DosField f) {
    return (uint32_t(word) >> f.shift) & f.mask;
}

static void setField(uint16_t& word, DosField f, uint32_t value) {
    word = uint16_t((word & ~(f.mask << f.shift)) | (value << f.shift));
}

// A DOS date's year lies in 1980-2107, where the one year that the rule of
// the centuries takes out of the four-year leap cycle is 2100 (2000 is kept).
constexpr uint32_t DOS_CENTURY_NOT_LEAP = 2100;

static uint32_t daysInMonth(uint32_t month, uint32_t year) {
    static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = year % 4 == 0 && year != DOS_CENTURY_NOT_LEAP;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Each field is clamped on its own. A day beyond the end of its month (31 in
// February) would make the platform's conversion fail and leave the file an
// undefined time, so it becomes the month's last day.
void clampDosDateTime(uint16_t& dosDate, uint16_t& dosTime) {
    if (getField(dosTime, DOS_SECONDS) > 29) setField(dosTime, DOS_SECONDS, 29);
    if (getField(dosTime, DOS_MINUTES) > 59) setField(dosTime, DOS_MINUTES, 59);
    if (getField(dosTime, DOS_HOURS) > 23) setField(dosTime, DOS_HOURS, 23);
    uint32_t month = getField(dosDate, DOS_MONTH);
    if (month == 0) month = 1;
    if (month > 12) month = 12;
    setField(dosDate, DOS_MONTH, month);
    uint32_t day = getField(dosDate, DOS_DAY);
    uint32_t lastDay = daysInMonth(month, DOS_EPOCH_YEAR + getField(dosDate, DOS_YEAR));
    if (day == 0) setField(dosDate, DOS_DAY, 1);
    if (day > lastDay) setField(dosDate, DOS_DAY, lastDay);
}

// The extra fields' UTC times are exact; the DOS time is local time in some
// unknown zone, the extracting machine's being the best guess.
void setFileTimes(const Entry& entry, FileHandle file) {
    const ExtraFieldsRecord& fields = entry.fields;
    if (fields.modified) {
        platformSetExactFileTimes(file, fields.created, fields.accessed, fields.modified);
        return;
    }
    uint16_t dosDate = entry.header.modDate;
    uint16_t dosTime = entry.header.modTime;
    clampDosDateTime(dosDate, dosTime);
    platformSetFileTimes(file, dosDate, dosTime);
}
