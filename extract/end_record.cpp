// The search reads the stretch once into a static window: it runs at start-up
// and at the start of each run, before any other buffer is in use, and a
// fixed buffer cannot fail to be had.
#include "extract/end_record.h"

#include "base/bytes.h"
#include "extract/archive_file.h"
#include "extract/signatures.h"
#include "format/sfx_config.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"

static uint8_t searchWindow[END_SEARCH_SPAN];

uint32_t findEndRecord(uint32_t lowest) {
    int32_t size = seekArchiveFile(0, SEEK_FROM_END);
    uint32_t start = size > int32_t(END_SEARCH_SPAN) ? uint32_t(size) - END_SEARCH_SPAN : 0;
    if (start < lowest) start = lowest;
    // A signature needs its four bytes whole; a record cut short after them
    // is found all the same, and then refused as damaged by its reader.
    if (size < int32_t(ZIP_SIGNATURE_SIZE) || start > uint32_t(size) - ZIP_SIGNATURE_SIZE ||
        seekArchiveFile(int32_t(start), SEEK_FROM_START) != int32_t(start))
        return NO_END_RECORD;
    uint32_t length = uint32_t(size) - start;
    if (readArchiveFile(searchWindow, length) != int32_t(length)) return NO_END_RECORD;
    for (uint32_t at = length - ZIP_SIGNATURE_SIZE + 1; at-- > 0;)
        if (hasSignature(searchWindow + at, SIGNATURE_END)) return start + at;
    return NO_END_RECORD;
}

uint32_t ownEndRecord() {
    uint32_t at = findEndRecord(SfxConfig.archiveOffset);
    if (at == NO_END_RECORD || (SfxConfig.endRecordOffset && at != SfxConfig.endRecordOffset))
        fatalText(CATALOG_DAMAGED);
    return at;
}
