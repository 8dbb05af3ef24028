// The 4-byte signatures that open each record of a ZIP archive.
//
// The program's own bytes must not contain a whole ZIP signature, or a tool
// that scans the file for records would take the stub for part of the archive.
// Each is therefore stored as its last three bytes, and completeSignatures
// writes the leading 0x50 ('P') at run time, before the archive is read.
#pragma once

#include "base/types.h"

constexpr uint32_t SIGNATURE_SIZE = 4;

extern uint8_t SIG_LOCAL[SIGNATURE_SIZE];       // local file header
extern uint8_t SIG_CENTRAL[SIGNATURE_SIZE];     // central-directory header
extern uint8_t SIG_END[SIGNATURE_SIZE];         // end-of-central-directory record
extern uint8_t SIG_SPAN[SIGNATURE_SIZE];        // opening marker of a split archive
extern uint8_t SIG_SPAN_MARKER[SIGNATURE_SIZE]; // spanned archive that fits on one disk

// Puts the leading byte in front of all five; harmless to repeat.
void completeSignatures();
