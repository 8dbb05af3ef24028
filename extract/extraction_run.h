// The extraction run: turns every entry the archive's central directory
// lists into a folder, a written file or a skipped entry, reading each from
// where the directory says it begins, in the single file or across the disks
// of a spanned set.
#pragma once

#include "base/types.h"

// 0 when every listed entry was unpacked or skipped, else the abort code that
// ended the run (AbortCancelled or AbortFailed). An abort inside the run
// returns here; the file being written is closed with what it holds.
int32_t runExtraction();
