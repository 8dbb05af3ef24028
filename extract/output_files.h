// Output files: where each entry goes on disk and how it gets there. The
// output path is the Unzip-to folder followed by the entry's name; missing
// folders are created on the way; a file is written under a temporary name,
// gets its stored date and time, has its CRC-32 checked and only then takes
// its name, replacing an existing file only when the user agrees (or asked
// for it beforehand).
#pragma once

#include "base/types.h"
#include "extract/archive_input.h"
#include "extract/entry.h"
#include "extract/extract_output.h"

// Forgets the folder and drive that createFolders found or made: every run
// starts by asking the system again.
void forgetKnownFolders(ExtractOutputRecord& output);

// ---- Entry operations, in the order the archive walk calls them ------------

// Sets the entry's output path: the Unzip-to folder and its display name,
// '/' turned into '\\'. A path longer than the platform's 260 characters
// stops the run.
void composeOutputPath(Entry& entry, const char* unzipFolder);
// Creates the missing folders of the entry's output path: the folders of a
// file, or a folder entry's folder and those above it.
void createFolders(const Entry& entry, ExtractOutputRecord& output);
// Before anything of a file entry is decoded: true to write the file (its
// name is free, or the user agreed to replace it), false to skip the entry
// (the answer No, also a quiet run's); Cancel aborts with code 1.
bool confirmOverwrite(const Entry& entry, ExtractOutputRecord& output);
// Produces and checks one file entry from the reader into the sink, written
// under a temporary name in its folder (output.file, output.temporary), and
// puts it in place under its output path.
void extractEntry(const Entry& entry, ArchiveInputRecord& input, ExtractOutputRecord& output);
// Closes and removes the file being written, when a run stops inside it.
void discardOutputFile(ExtractOutputRecord& output);
// Gives the open output file the entry's date and time, clamped to valid values.
void setFileTimes(const Entry& entry, FileHandle file);
// The entry's DOS date and time after clamping each field to its valid range.
void clampDosDateTime(uint16_t& dosDate, uint16_t& dosTime);
