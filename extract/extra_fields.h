// The extra fields of an entry that change how it is written out: a Unicode
// name and exact times. Parsing is a pure function of the field bytes, so the
// local header's fields and a central record's fields are read alike.
#pragma once

#include "base/types.h"

// Field tags (the ZIP format's registry) and what is read from them.
constexpr uint16_t EXTRA_NTFS = 0x000A;          // UTC times in 100-ns ticks since 1601
constexpr uint16_t EXTRA_UNIX_TIME = 0x5455;     // extended timestamp, UTC seconds since 1970
constexpr uint16_t EXTRA_UNICODE_PATH = 0x7075;  // a UTF-8 name, tied to the stored name by its CRC

struct ExtraFieldsRecord {
    // The UTF-8 name of a Unicode Path field whose CRC matches the stored
    // name (pointing into the parsed bytes), or null.
    const char* unicodeName;
    uint32_t unicodeNameLength;
    // The readers take the name differently: it holds a NUL (some end the
    // name there, others keep what follows), or the entry has two Unicode
    // Path fields (some take the first, others the last).
    bool ambiguousName;
    // Times as FILETIME tick counts (UTC); 0 where the fields give none. The
    // NTFS field gives all three, in this order; the extended timestamp only
    // modified.
    uint64_t modified;
    uint64_t accessed;
    uint64_t created;
};

// Reads the fields of one entry. A field that runs past the end, or whose
// contents are short or of an unknown version, is passed over: the entry is
// then written as if it did not carry it. A later field of the same kind
// does not replace a value already found, and NTFS times win over the
// extended timestamp whatever their order.
// The current entry's fields, read from its local header.
extern ExtraFieldsRecord EntryFields;

void parseExtraFields(const uint8_t* bytes, uint32_t length, const char* storedName, uint32_t storedNameLength,
                      ExtraFieldsRecord* fields);
