// The extraction run: turns every entry the archive's central directory
// lists into a folder, a written file or a skipped entry, reading each from
// where the directory says it begins, in the single file or across the disks
// of a spanned set.
#pragma once

#include "base/types.h"

// 0 when every listed entry was unpacked or skipped, else the abort code that
// ended the run (runtime/abort.h), which is the program's exit code. Starts
// the run's counters from 0. An abort inside the run returns here; the file
// being written is closed and removed, so that its folder holds what it held
// before.
int32_t runExtraction();
// Catalogue text 21 with the number of files the run unpacked, into text
// (MESSAGE_TEXT_CAPACITY bytes).
void unzippedText(char* text);
