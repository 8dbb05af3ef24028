// The six 4-byte signatures of ZIP records. The stub's own bytes must not hold
// any of them whole, or a tool that scans the file for records would find them
// in the stub: each is assembled in memory by completeSignatures before
// anything reads the archive.
#pragma once

#include "base/types.h"
#include "format/zip_records.h"

extern uint8_t SIG_LOCAL[ZIP_SIGNATURE_SIZE];           // local file header
extern uint8_t SIG_CENTRAL[ZIP_SIGNATURE_SIZE];         // central-directory header
extern uint8_t SIG_END[ZIP_SIGNATURE_SIZE];             // end of the central directory
extern uint8_t SIG_DATA_DESCRIPTOR[ZIP_SIGNATURE_SIZE]; // data descriptor
extern uint8_t SIG_SPAN_MARKER[ZIP_SIGNATURE_SIZE];     // spanned-archive marker
extern uint8_t SIG_ZIP64_LOCATOR[ZIP_SIGNATURE_SIZE];   // locator of a Zip64 end record

// Writes each signature's four bytes.
void completeSignatures();
