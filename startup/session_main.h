// The session driver: the life of the process from its entry to its exit.
#pragma once

#include "base/types.h"
#include "extract/progress.h"

// The command-line tail: the text after the program name, which ends at the
// closing double quote when the line starts with one, else at the first
// space; tabs do not separate. Points into commandLine (at its end when the
// name has no terminator).
char* commandTail(char* commandLine);
// Runs the whole session; returns the process exit code (runtime/abort.h).
int32_t sessionMain(void* instance, char* tail);
// Replaces the last component of path by its long form when the file exists.
void longModuleName(char* path);
// runExtraction with the request the session makes: its overwrite box,
// Unzip-to folder and password, and the settings; reports into progress.
int32_t runSessionExtraction(Progress& progress);
// Closes the archive file when it is open (a run closes its own output file).
void closeOpenFiles();
