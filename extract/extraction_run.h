// The extraction run: turns every entry of the archive into a folder, a
// written file or a skipped entry. A single file is read against its central
// directory: only the local entries the directory lists, where it says they
// are, are unpacked. A spanned set is walked from its first record by the
// signature that opens each record, in the order the entries were written;
// its central directory, on the last disk, is never read.
#pragma once

#include "base/types.h"

// 0 when the walk reached the end record, else the abort code that ended it
// (runtime/abort.h), which is the program's exit code. Starts the run's
// counters from 0. An abort inside the run returns here; the file being
// written is closed and removed, so that its folder holds what it held before.
int32_t runExtraction();
// Catalogue text 21 with the number of files the run unpacked, into text
// (MESSAGE_TEXT_CAPACITY bytes).
void unzippedText(char* text);
// The record loop of a spanned set; returns at the end record or the first
// central-directory header.
void walkArchive();
// In a spanned set, after SIG_LOCAL: one entry, leaving the file after its
// data (and data descriptor).
void processLocalEntry();
// For a streamed entry of a spanned set, once its Deflate stream has ended:
// reads the data descriptor after it (with or without its signature) into
// LocalHeader's CRC and sizes, and ends the entry's byte-a-chunk reading.
void readStreamedDescriptor();
// In a spanned set, after SIG_END: steps over the record and its comment.
void readEndRecord();
