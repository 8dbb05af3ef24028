// The six 4-byte signatures of ZIP records. The stub's own bytes must not hold
// any of them whole, or a tool that scans the file for records would find them
// in the stub: each is assembled in memory by completeSignatures before
// anything reads the archive.
#pragma once

#include "base/types.h"
#include "format/zip_records.h"

// One table, so completeSignatures fills it in a loop; the names give each
// signature's row.
enum ZipSignature : uint32_t {
    SIGNATURE_LOCAL,           // local file header
    SIGNATURE_CENTRAL,         // central-directory header
    SIGNATURE_END,             // end of the central directory
    SIGNATURE_DATA_DESCRIPTOR, // data descriptor
    SIGNATURE_SPAN_MARKER,     // spanned-archive marker
    SIGNATURE_ZIP64_LOCATOR,   // locator of a Zip64 end record
    SIGNATURE_COUNT
};
extern uint8_t ZIP_SIGNATURES[SIGNATURE_COUNT][ZIP_SIGNATURE_SIZE];

// True when bytes open with the signature. The readers name a signature by
// its row: a small number in the code rather than the table's address.
bool hasSignature(const uint8_t* bytes, ZipSignature signature);

// Writes each signature's four bytes.
void completeSignatures();
