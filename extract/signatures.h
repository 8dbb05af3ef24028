// The six 4-byte signatures of ZIP records. The stub's own bytes must not hold
// any of them whole, or a tool that scans the file for records would find them
// in the stub: each is assembled in memory by completeSignatures before
// anything reads the archive.
#pragma once

#include "base/types.h"
#include "format/zip_records.h"

// One table, so completeSignatures fills it in a loop.
extern uint8_t ZIP_SIGNATURES[6][ZIP_SIGNATURE_SIZE];
constexpr uint8_t* SIG_LOCAL = ZIP_SIGNATURES[0];           // local file header
constexpr uint8_t* SIG_CENTRAL = ZIP_SIGNATURES[1];         // central-directory header
constexpr uint8_t* SIG_END = ZIP_SIGNATURES[2];             // end of the central directory
constexpr uint8_t* SIG_DATA_DESCRIPTOR = ZIP_SIGNATURES[3]; // data descriptor
constexpr uint8_t* SIG_SPAN_MARKER = ZIP_SIGNATURES[4];     // spanned-archive marker
constexpr uint8_t* SIG_ZIP64_LOCATOR = ZIP_SIGNATURES[5];   // locator of a Zip64 end record

// Writes each signature's four bytes.
void completeSignatures();
