// The stub's checks of its own executable file: the CRC-32 of the stub bytes
// and the entry point the builder recorded in SfxConfig.
#pragma once

#include "base/types.h"

// Returns only when the CRC-32 of the stub bytes [start, length) matches
// storedCrc (the stored CRC field itself counted as zeros, and with
// skipHeaders the header fields the builder fills in); else headerCorrupt.
void checkStubCrc(uint32_t length, uint32_t storedCrc, const uint8_t* marker, bool skipHeaders);
// True when the program file's executable header carries SfxConfig.entryPoint.
bool checkEntryPoint();
