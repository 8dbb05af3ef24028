// Path helpers of the output side, which the dialog uses too: the last
// component of a path, its trailing separator, and whether a path or a drive
// exists. Paths are scanned from their start, character by character: in a
// double-byte code page a byte's meaning depends on the bytes before it.
#pragma once

#include "base/types.h"

// The text after the last '/' or '\' of path (a separator in the first
// position does not count), or the whole path when there is none.
const char* lastComponent(const char* path);
// Appends '\' unless text ends with '/' or '\' already; an empty text becomes
// "\". Never writes past capacity (the whole buffer size).
void appendSeparator(char* text, uint32_t capacity);
// True when the last character of text is '/' or '\' (a double-byte
// character whose second byte has that value is no separator).
bool endsWithSeparator(const char* text);
// True when a file or folder of that name exists; folderFlag, when given, is
// set for a folder and left alone otherwise.
bool pathExists(const char* path, bool* folderFlag = nullptr);
// True when the drive named by the first character of path exists.
bool driveIsValid(const char* path);
