// The extraction run: turns every entry the archive's central directory
// lists into a folder, a written file or a skipped entry, reading each from
// where the directory says it begins, in the single file or across the disks
// of a spanned set.
#pragma once

#include "base/types.h"
#include "extract/progress.h"
#include "runtime/settings.h"

// What the caller decides for one run; the run only reads it.
struct RunRequest {
    // A taken name is replaced without asking (the overwrite box).
    bool overwriteAll;
    // The settings the run reads: whether the archive spans disks, and how
    // their pieces are named.
    const SettingsRecord& settings;
    // The Unzip-to folder the entries go into.
    const char* unzipFolder;
    // The typed password, or null.
    const char* password;
};

// 0 when every listed entry was unpacked or skipped, else the abort code that
// ended the run (runtime/abort.h), which is the program's exit code. Starts
// progress from 0 and reports into it as the run goes on. An abort inside the
// run returns here; the file being written is closed and removed, so that
// its folder holds what it held before.
int32_t runExtraction(const RunRequest& request, Progress& progress);
// Catalogue text 21 with the number of files the run unpacked, into text
// (MESSAGE_TEXT_CAPACITY bytes).
void unzippedText(char* text, const Progress& progress);
