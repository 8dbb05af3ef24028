// The stub's checks of its own executable file: the CRC-32 of the stub bytes
// and the entry point the builder recorded in SfxConfig.
#pragma once

#include "base/types.h"
#include "platform/platform.h"

// Returns only when the CRC-32 of the stub bytes [start, length) matches
// storedCrc (the stored CRC field itself counted as zeros, and with
// skipHeaders the header fields the builder fills in); else headerCorrupt.
void checkStubCrc(uint32_t length, uint32_t storedCrc, const uint8_t* marker, bool skipHeaders);
// True when the program file's executable header carries SfxConfig.entryPoint.
bool checkEntryPoint();
// Reads length bytes (less than 2 GiB) at offset of file; false when the
// offset is beyond where a seek goes or the file ends before them. The
// program's own file is read by it: the stub check, the entry point, the
// header text.
bool readFileAt(FileHandle file, uint32_t offset, void* buffer, uint32_t length);
