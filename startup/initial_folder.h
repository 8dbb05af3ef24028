// The Unzip-to folder the dialog starts with, as the settings give it: the
// builder's folder, "." for the program's own folder, or, when none was
// given, a folder for temporary files (TMP, TEMP, the Windows folder's TEMP).
// Also the one check that refuses a folder the program cannot take apart.
#pragma once

#include "base/types.h"

// Settles folder (PATH_CAPACITY bytes) as the dialog shows it first: a default
// when empty, the current folder (the program's own, set at start-up) for ".".
// Left as it is when no default qualifies or the current folder is too long.
void resolveInitialFolder(char* folder);
// Copies a default folder into target (PATH_CAPACITY bytes); false when none qualified.
bool defaultUnzipFolder(char* target);
// True when a character of two bytes in the ANSI code page has '/' or '\' as
// one of its bytes.
bool hasUnsupportedChars(const char* path);
// Removes a final '\' unless it follows '\' or ':' (C:\TEMP\ -> C:\TEMP; C:\ stays).
void stripTrailingSeparator(char* path);
