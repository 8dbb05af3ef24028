// The Unzip-to folder: its first value, the default chosen when the builder
// left it empty (TMP, TEMP, the Windows folder's TEMP), the one check that
// refuses a folder, and the Browse command.
#pragma once

#include "platform/platform.h"

// Settles Session.unzipFolder when the dialog opens: a default when empty,
// the program's folder for ".".
void settleInitialFolder();
// Copies a default folder into target (261 bytes); false when none qualified.
bool defaultUnzipFolder(char* target);
// True when a character of two bytes in the ANSI code page has '/' or '\' as
// one of its bytes.
bool hasUnsupportedChars(const char* path);
void browseForFolder(HWND dialog);
// Removes a final '\' unless it follows '\' or ':' (C:\TEMP\ -> C:\TEMP; C:\ stays).
void stripTrailingSeparator(char* path);
