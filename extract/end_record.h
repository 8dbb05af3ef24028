// The end-of-central-directory record as the widely used readers find it.
// A mail gateway or a virus scanner lists a self-extractor with such a
// reader: they search the file's last 65,557 bytes (the record and the
// longest comment) backwards for the record's signature and take the first
// they meet, the last one in the file. The program takes the same record, so
// that what it unpacks is what they list; a second record hidden in a
// comment or behind the archive is refused as damage, not read past.
#pragma once

#include "base/types.h"
#include "format/zip_records.h"

// The stretch at the end of a file that the readers search.
constexpr uint32_t END_SEARCH_SPAN = ZIP_END_RECORD_SIZE + ZIP_LONGEST_COMMENT;

constexpr uint32_t NO_END_RECORD = 0xFFFFFFFFu;

// The offset of the last end-record signature in Session.archiveFile's last
// END_SEARCH_SPAN bytes, looking no lower than `lowest` (where the archive
// begins); NO_END_RECORD when there is none.
uint32_t findEndRecord(uint32_t lowest);
// The end record of the program's own file, which must be the one the
// builder recorded (SfxConfig.endRecordOffset, when not 0); a missing or
// different one stops with catalogue text 39.
uint32_t ownEndRecord();
