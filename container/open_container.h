// Finding and trusting the payload: the container open sequence, the stub CRC,
// the entry-point check and the header text.
#pragma once

#include "base/types.h"

// Returns only when the container is usable: the archive file open on the
// program's own file, the catalogue loaded, the header strings distributed.
// Every failure shows its message and raises the abort.
void openContainer();
// Returns only when the CRC-32 of the stub bytes [start, length) matches
// storedCrc (the stored CRC field itself counted as zeros); else headerCorrupt.
void checkStubCrc(uint32_t length, uint32_t storedCrc, const uint8_t* marker);
// True when the program file's executable header carries SfxConfig.entryPoint.
bool checkEntryPoint();
// Fills the five header-string destinations (or leaves them empty).
void readHeaderText();
// For a spanned set: makes the piece on disk 1, under the program's own name,
// the open archive file. Start-up calls it after loading the resource block
// and again before reading the header text.
void requestStartDisk();
