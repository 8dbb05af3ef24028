// The session driver: the life of the process from its entry to its exit.
#pragma once

#include "base/types.h"
#include "extract/progress.h"
#include "runtime/settings.h"

// The command-line tail: the text after the program name, which ends at the
// closing double quote when the line starts with one, else at the first
// space; tabs do not separate. Points into commandLine (at its end when the
// name has no terminator).
char* commandTail(char* commandLine);
// Runs the whole session; returns the process exit code (runtime/abort.h).
int32_t sessionMain(char* tail);
// Runs the modal main dialog with the settings start-up built (ui/main_dialog;
// the test double on the host) and returns when it has ended: the exit code of
// its last Unzip run, or AbortCancelled when it ended without one
// (AbortFailed when it could not be created).
int32_t runMainDialog(const SettingsRecord& settings);
// Replaces the last component of path by its long form when the file exists.
void longModuleName(char* path);
// runExtraction with the request the session makes: into folder (kept as the
// session's Unzip-to folder, where the program run after it starts),
// replacing taken names without asking when overwrite is set, with the typed
// password and the settings; reports into progress.
int32_t runSessionExtraction(const SettingsRecord& settings, const char* folder, bool overwrite, Progress& progress);
