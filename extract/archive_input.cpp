#include "extract/archive_input.h"

#include "base/bytes.h"
#include "crypt/traditional.h"
#include "extract/archive_file.h"
#include "extract/spanned.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/session.h"

static uint8_t chunkStorage[CHUNK_SIZE];

// Every chunk is at most what the entry still owes, so after its last chunk
// the file stands exactly at the end of the entry's data. Only entry data
// flows on from one disk of a spanned set to the next. An encrypted
// entry's chunk is decrypted in place before any of it is handed out.
static uint32_t refillFromArchive(ByteSource& source) {
    ArchiveInputRecord& input = static_cast<ArchiveInputRecord&>(source);
    if (input.remaining == 0) {
        input.available = 0;
        return 0;
    }
    uint32_t want = input.remaining < CHUNK_SIZE ? input.remaining : CHUNK_SIZE;
    int32_t n = readArchiveFile(input.buffer, want);
    // In a spanned set a short read is the end of the disk's piece: what was
    // read is handed out now, and the next chunk comes from the next disk.
    if (input.settings->spanned && n != -1 && uint32_t(n) < want) {
        requestNextDisk(input.settings->spanPieceIsExe);
        if (n == 0) {
            n = readArchiveFile(input.buffer, want);
            if (n == 0) {
                input.available = 0;
                return 0;
            }
        }
        if (n != -1) want = uint32_t(n);
    }
    if (n < 0 || uint32_t(n) != want) readError(READ_ERROR_CHUNK);
    input.remaining -= uint32_t(n);
    input.cursor = input.buffer;
    if (input.encrypted) decryptChunk(input.buffer, uint32_t(n));
    // The caller takes the first byte at once.
    input.available = n - 1;
    return uint32_t(n);
}

void prepareArchiveInput(ArchiveInputRecord& input, const SettingsRecord& settings) {
    input.refill = refillFromArchive;
    input.buffer = chunkStorage;
    input.settings = &settings;
    input.available = 0;
    input.remaining = 0;
}

void beginEntryData(ArchiveInputRecord& input, uint32_t size, bool encrypted) {
    input.remaining = size;
    input.encrypted = encrypted;
    input.available = 0;
}

// The bytes are entry data: in a spanned set they may begin at the end of
// one disk's piece and run on at the start of the next, as the chunks do.
bool readEntryBytes(ArchiveInputRecord& input, uint8_t* target, uint32_t size) {
    if (input.remaining < size || !readAcrossDisks(input, target, size)) return false;
    input.remaining -= size;
    return true;
}

// A disk changed to that holds none of the bytes still owed ends the
// reading: the set has no more.
bool readAcrossDisks(const ArchiveInputRecord& input, uint8_t* target, uint32_t size) {
    for (bool changed = false;; changed = true) {
        int32_t n = readArchiveFile(target, size);
        if (n < 0 || (n == 0 && changed)) return false;
        target += n;
        size -= uint32_t(n);
        if (size == 0) return true;
        if (!input.settings->spanned) return false;
        requestNextDisk(input.settings->spanPieceIsExe);
    }
}

void refuseEntry(uint32_t index, const char* name) {
    fatalNamed(index, name);
}

void refuseLongName() {
    fatalText(CATALOG_NAME_TOO_LONG);
}

void refuseName(char* name) {
    // The box shows the name on one line: a line break in it could pass off
    // made-up text as the program's own.
    for (char* p = name; *p; ++p)
        if (uint8_t(*p) < 0x20) *p = '?';
    fatalNamed(CATALOG_UNSAFE_NAME, name);
}

void readError(int32_t code) {
    FormatArg args[] = {argText(Session.sfxPath), argNumber(code)};
    char text[MESSAGE_TEXT_CAPACITY];
    formatCatalogText(text, CATALOG_READ_ERROR, args, 1);
    // The code follows the text, both cut to the room of the box's text.
    uint32_t used = textLength(text);
    formatText(text + used, MESSAGE_TEXT_CAPACITY - used, " <%d>", args + 1, 1);
    fatalMessage(CATALOG_READ_ERROR, text);
}
