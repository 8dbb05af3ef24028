// The archive's open file: the program itself, or the piece of a spanned set
// on the disk in the drive. openArchiveFile and closeArchiveFile are the only
// writers of Session.archiveFile and Session.diskNumber; the readers of the
// directory and of entry data read and seek, through the two routines at the
// end, in whatever is open.
#pragma once

#include "base/types.h"
#include "platform/platform.h"

// Closes the file open before, if any, and opens path as disk `disk`'s piece
// (0 for the program's own file). A file that cannot be opened is reported as
// a damaged archive (the abort).
void openArchiveFile(const char* path, uint16_t disk);
// Closes the archive's file when one is open.
void closeArchiveFile();
// Reads from the archive's open file: how many bytes it read, or -1.
int32_t readArchiveFile(void* target, uint32_t count);
// Moves in the archive's open file: the new offset, or -1.
int32_t seekArchiveFile(int32_t offset, SeekOrigin origin);
// Reads up to count bytes of file from offset: how many it read, or -1 when
// the offset lies beyond where a seek goes or the seek or the read fails.
// The one seek-and-read of the program: the directory's reads, the stub
// check, the entry point, the header text.
int32_t readFileAt(FileHandle file, uint32_t offset, void* target, uint32_t count);
// readFileAt on the archive's open file.
int32_t readArchiveFileAt(uint32_t offset, void* target, uint32_t count);
