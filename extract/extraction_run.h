// The extraction run: walks the archive from its first record to its end
// record by the signature that opens each record, turning every local header
// into a folder, a written file or a skipped entry. The central directory is
// never used to find entries; they are met in the order they were written.
#pragma once

#include "base/types.h"

// 0 when the walk reached the end record, else the abort code that ended it
// (AbortCancelled or AbortFailed). An abort inside the run returns here; the
// file being written is closed with what it holds.
int32_t runExtraction();
// The record loop; returns at the end record.
void walkArchive();
// After SIG_LOCAL: one entry, leaving the file after its data (and data descriptor).
void processLocalEntry();
// After SIG_CENTRAL: steps over the header, its name, extra field and comment.
void skipCentralHeader();
// After SIG_END: steps over the record and its comment.
void readEndRecord();
