// The central directory, held in memory for the whole extraction run. It is
// what every other tool lists, so it is the authority on what the archive
// holds: the run reads it whole before it makes anything, refuses there
// whatever the directory alone shows to be unusable, and then unpacks the
// entries it lists, each from where its header says its local header stands,
// in the order they stand there. A single file is checked whole before the
// first file is made: every local header against its directory header, and
// the entries end to end with no byte between them that the directory does
// not account for. A spanned set cannot be, its disks being read once in
// turn: its directory, on the last disk, is read first, and each entry is
// checked as the run comes to it.
#pragma once

#include "base/types.h"
#include "extract/archive_input.h"
#include "extract/entry.h"
#include "format/zip_records.h"

// runExtraction owns the record for its run; this file alone writes it.
struct CentralDirectoryRecord {
    // File offset of the first header in a single file: the local entries
    // end there (readCentralDirectory).
    uint32_t offset;
    uint32_t entries;
    // The disk of the entry read last (in a spanned set) and the offset where
    // its data ends there: the next entry may not start before it, and in a
    // single file is read on from there without a seek when it starts there
    // (readListedEntry).
    uint32_t lastDisk;
    uint32_t lastEnd;
    // While a single file is checked (checkLocalEntries), reads are served
    // from the reader's chunk buffer, which no entry's data uses yet: the
    // local headers follow one another, and a chunk holds many of them, so
    // the check costs few calls to the system. The chunk holds chunkLength
    // bytes of the file from chunkStart (readAt).
    bool readingAhead;
    uint32_t chunkStart;
    uint32_t chunkLength;
    // The directory's bytes as read, then `order` (one platformAlloc block),
    // null outside a run (readCentralDirectory, releaseCentralDirectory).
    uint8_t* records;
    // The headers in records, sorted by where their local headers stand
    // (disk, then offset): the order of the entries in the file. A heap sort,
    // in place and in n log n steps, whatever order the writer left the
    // headers in (readCentralDirectory).
    const uint8_t** order;
    // The run's archive reader, whose settings count and whose data the
    // entries' local headers set (readCentralDirectory).
    ArchiveInputRecord* input;
};


// Reads the end record (in a spanned set from the last disk, asking for it)
// and the whole directory, which must end exactly where the end record
// begins, and checks every header: a name over 200 characters, an unsafe
// name, a Zip64 mark, an unsupported method or, in a single file, a
// local-header offset outside the archive stops the run before any file or
// folder is made. Each header's names are made in entry (the run's room for
// one entry), for the checks and their messages.
void readCentralDirectory(CentralDirectoryRecord& directory, ArchiveInputRecord& input, Entry& entry);
// A single file: reads every local header and checks that it agrees with its
// directory header and that the entries follow one another with nothing
// between them but their data descriptors. Stops the run, before anything
// is made, at an entry the directory does not list (naming it), at entries
// that overlap or share a local header, and at any disagreement. Each entry
// is read into entry (the run's room for one entry).
void checkLocalEntries(CentralDirectoryRecord& directory, Entry& entry);
// Goes to the local header of the directory's entry number i (in file
// order), asking for its disk in a spanned set, reads the header and its
// name, and checks them against the directory header; entry then holds its
// directory header, its stored name and its local header with the
// directory's CRC and sizes, the archive reader is set for its data, and
// the file stands after the name. Returns where the entry's data ends.
uint32_t readListedEntry(CentralDirectoryRecord& directory, uint32_t i, Entry& entry);
// Frees the directory; the run calls it however it ends.
void releaseCentralDirectory(CentralDirectoryRecord& directory);
