// The Unzip-to folder the dialog starts with, as the settings give it: the
// builder's folder, "." for the program's own folder, or, when none was
// given, a folder for temporary files (TMP, TEMP, the Windows folder's TEMP).
// Also the one check that refuses a folder the program cannot take apart.
#pragma once

#include "base/types.h"
#include "runtime/settings.h"

// Settles folder (PATH_CAPACITY bytes) as the dialog shows it first: a default
// when empty, the current folder (the program's own, set at start-up) for ".",
// and every %NAME% replaced by its environment variable. Left as it is when
// no default qualifies or the current folder is too long. A variable that is
// not set is refused with the unsupported-folder box: false, folder emptied.
bool resolveInitialFolder(char* folder);
// Fills folder (PATH_CAPACITY bytes) with the Unzip-to folder as the settings
// give it, resolved (resolveInitialFolder).
bool settleUnzipFolder(const SettingsRecord& settings, char* folder);
// Replaces every %NAME% of folder (PATH_CAPACITY bytes) by the value of the
// environment variable NAME. False, leaving folder as it was, when a variable
// is not set, or the result would be longer than a path or still holds a
// name between two '%' (which a variable's own value may bring in).
bool expandVariables(char* folder);
// The check before a run: an empty folder and one that hasUnsupportedChars
// are refused, each with its error box. Returns the exit code of the
// refusal, or 0.
int32_t refuseUnzipFolder(const char* folder);
// Copies a default folder into target (PATH_CAPACITY bytes); false when none qualified.
bool defaultUnzipFolder(char* target);
// True when a character of two bytes in the ANSI code page has '/' or '\' as
// one of its bytes.
bool hasUnsupportedChars(const char* path);
// Removes a final '\' unless it follows '\' or ':' (C:\TEMP\ -> C:\TEMP; C:\ stays).
void stripTrailingSeparator(char* path);
