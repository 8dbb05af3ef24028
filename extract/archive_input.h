// The archive reader: the byte source of an entry's data. It reads the
// archive in chunks of at most 32 KiB (a read costs the same round trip to the
// system whatever its size), never past the entry's compressed size; every
// byte of an entry's data, and every byte the inflater takes of it, comes out
// of it.
#pragma once

#include "base/byte_stream.h"
#include "base/types.h"
#include "runtime/settings.h"

constexpr uint32_t CHUNK_SIZE = 32768;

// runExtraction prepares the record for its run. This file alone writes its
// fields; the source's cursor and available, which refill sets, are then
// moved on by whoever takes the bytes (the inflater, the stored copy).
struct ArchiveInputRecord : ByteSource {
    // The current entry's data bytes not yet taken from the file: its
    // compressed size at beginEntryData, less what refill and readEntryBytes
    // take (this file writes it).
    uint32_t remaining;
    // The current entry's chunks are decrypted as they are read (beginEntryData).
    bool encrypted;
    // The run's settings: whether the archive spans disks, and how their
    // pieces are named (prepareArchiveInput).
    const SettingsRecord* settings;
    // The chunk buffer (CHUNK_SIZE bytes of static storage; prepareArchiveInput):
    // the source's cursor points into it, and its refill reads the next chunk
    // of the entry's data into it. Before any entry's data is read, the check
    // of a single file's local headers (extract/central_directory) reads
    // ahead into it.
    uint8_t* buffer;
};

// Sets the record's refill, chunk buffer and settings, with nothing held;
// runExtraction calls it first.
void prepareArchiveInput(ArchiveInputRecord& input, const SettingsRecord& settings);

// The code appended to the read-error text names the read that came up short.
// The records around the entries' data are read where the central directory
// places them, and one that is not there is refused as such; what is left
// to come up short is what follows a local header.
enum ReadErrorCode : int32_t {
    READ_ERROR_NAME = 1,                // the name of a local header no directory header names
    READ_ERROR_CHUNK = 2,               // a chunk of entry data
    READ_ERROR_ENCRYPTION_HEADER = 14,  // an encrypted entry's 12-byte header
    READ_ERROR_EXTRA_FIELD = 15,        // a local header's extra field
};

// The file stands at the start of an entry's data, size bytes long: nothing
// of it is held yet.
void beginEntryData(ArchiveInputRecord& input, uint32_t size, bool encrypted);
// Reads exactly size bytes of the entry's data, unchanged, as refill would
// take them (across disks in a spanned set). False when they cannot be had whole.
bool readEntryBytes(ArchiveInputRecord& input, uint8_t* target, uint32_t size);

// Reads exactly size bytes of an entry's data or of the central directory;
// in a spanned set they run on from the end of one disk's piece into the
// next, over as many disks as they take. False when they cannot be had whole.
bool readAcrossDisks(const ArchiveInputRecord& input, uint8_t* target, uint32_t size);

// Catalogue text index with the name it shows; aborts.
[[noreturn]] void refuseEntry(uint32_t index, const char* name);
// Catalogue text 50 (a name of more than 200 characters); aborts.
[[noreturn]] void refuseLongName();
// Catalogue text 3 (an unsafe name) for name, shown with '?' for its control
// characters (replaced in place); aborts. Called before anything of the
// entry is made.
[[noreturn]] void refuseName(char* name);

// Catalogue text 36 with the program's path and " <code>"; aborts. Never returns.
[[noreturn]] void readError(int32_t code);
