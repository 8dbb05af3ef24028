// The archive's open file: the program itself, or the piece of a spanned set
// on the disk in the drive. These two functions are the only writers of
// Session.archiveFile and Session.diskNumber; the readers of the directory
// and of entry data read through whatever is open.
#pragma once

#include "base/types.h"

// Closes the file open before, if any, and opens path as disk `disk`'s piece
// (0 for the program's own file). A file that cannot be opened is reported as
// a damaged archive (the abort).
void openArchiveFile(const char* path, uint16_t disk);
// Closes the archive's file when one is open.
void closeArchiveFile();
