// One entry of the archive as the run unpacks it: the walk over the listed
// entries (extract/extraction_run) builds it from the entry's directory
// header and its local header and hands it to every step of the entry. Its
// name has three forms, kept apart: the stored name (the archive's bytes), the
// display name (converted to the program's texts: what the output path is
// made of, and what the status line shows) and the output path (what is
// created, and what the messages about writing it name).
#pragma once

#include "base/types.h"
#include "extract/extra_fields.h"
#include "extract/local_header.h"
#include "format/sfx_format.h"
#include "runtime/session.h"

struct Entry {
    // The local header's fields, its CRC and sizes replaced by the
    // directory's, which alone count (readListedEntry).
    LocalHeaderRecord header;
    // Flag bits 0 and 3 of the header (readListedEntry).
    bool encrypted;
    bool hasDataDescriptor;
    // The display name ends in a separator: the entry is a folder
    // (takeLocalExtraFields).
    bool folder;
    // The entry's directory header, in the directory's block (readListedEntry).
    const uint8_t* centralHeader;
    // The exact times and the Unicode name of the directory's extra field,
    // with the local field's times where they are of a better kind
    // (takeLocalExtraFields).
    ExtraFieldsRecord fields;
    // The stored name: the local header's bytes, NUL-terminated (the
    // directory's until the local header is read) (readListedEntry).
    char storedName[MAX_ENTRY_NAME + 1];
    // The name in the program's texts (takeEntryName).
    char displayName[PATH_CAPACITY];
    // The Unzip-to folder and the display name, as the platform is given it
    // (composeOutputPath).
    char outputPath[PATH_CAPACITY];
};
