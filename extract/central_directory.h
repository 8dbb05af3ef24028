// The central directory of a single-file archive, held in memory for the
// whole extraction run. It is what every other tool lists, so it is the
// authority on what the archive holds: the run reads it whole before it
// makes anything, refuses there whatever the directory alone shows to be
// unusable, and then accepts each local entry only where a directory header
// names it, with the same name, method and encryption, taking the sizes and
// CRC from the directory. An entry left out of the directory, or hidden in
// another entry's data, therefore stops the run instead of being unpacked.
#pragma once

#include "base/types.h"

// On-disk layout of a central-directory header, counted from its signature.
constexpr uint32_t CENTRAL_HEADER_SIZE = 46;
// The high byte of "version made by": the writer's host system.
constexpr uint32_t CENTRAL_MADE_BY_HOST = 5;
// Where the fields a local header shares begin (the version needed).
constexpr uint32_t CENTRAL_FIELDS = 6;
constexpr uint32_t CENTRAL_FLAGS = 8;
constexpr uint32_t CENTRAL_METHOD = 10;
constexpr uint32_t CENTRAL_COMPRESSED = 20;
constexpr uint32_t CENTRAL_UNCOMPRESSED = 24;
constexpr uint32_t CENTRAL_NAME_LENGTH = 28;
constexpr uint32_t CENTRAL_EXTRA_LENGTH = 30;
constexpr uint32_t CENTRAL_COMMENT_LENGTH = 32;
constexpr uint32_t CENTRAL_DISK = 34;
constexpr uint32_t CENTRAL_LOCAL_OFFSET = 42;

// On-disk layout of the end record, counted from its signature.
constexpr uint32_t END_RECORD_SIZE = 22;
constexpr uint32_t END_ENTRIES = 10;
constexpr uint32_t END_DIRECTORY_SIZE = 12;
constexpr uint32_t END_DIRECTORY_OFFSET = 16;
constexpr uint32_t END_COMMENT_LENGTH = 20;

struct CentralDirectoryRecord {
    // The directory's bytes as read (platformAlloc), null outside a run. A
    // header's first byte is cleared once a local entry has matched it.
    uint8_t* records;
    uint32_t size;
    // File offset of the first header: the local entries end there.
    uint32_t offset;
    // Headers in the directory, and how many local entries matched one so far.
    uint32_t entries;
    uint32_t matched;
    // Where the search for the next local entry's header begins: the header
    // after the one matched last, since writers put both in the same order.
    uint8_t* next;
};

extern CentralDirectoryRecord CentralDirectory;

// The directory header of the entry being extracted, kept for the readers of
// its name and extra field; null in a spanned set, which has no directory.
struct CentralEntryRecord {
    const uint8_t* header;
    const uint8_t* name;
    uint16_t nameLength;
    const uint8_t* extra;
    uint16_t extraLength;
};

extern CentralEntryRecord CentralEntry;

// Reads the end record at SfxConfig.endRecordOffset and the whole directory,
// and checks every header: a name over 200 characters, an unsafe name, a
// Zip64 mark, an unsupported method or a local-header offset outside the
// archive stops the run before any file or folder is made.
void readCentralDirectory();
// Frees the directory; the run calls it however it ends.
void releaseCentralDirectory();
// For the local entry whose header (local, the 26 bytes after its signature,
// decoded in LocalHeader) and name (Session.entryName) were read at file
// offset position: finds its directory header, checks that the two agree and
// that the data ends before the directory, and gives LocalHeader the
// directory's CRC and sizes. Stops the run, naming the entry,
// before anything of it is made when there is no such header or they differ.
void matchLocalEntry(uint32_t position, uint8_t* local);
// At the end of the local entries: stops the run, naming the entry, when a
// directory header was matched by none.
void checkEveryEntryMatched();
