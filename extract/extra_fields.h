// The extra fields of an entry that change how it is written out: a Unicode
// name and exact times. Parsing is a pure function of the field bytes, so the
// local header's fields and a central record's fields are read alike.
#pragma once

#include "base/types.h"
#include "format/zip_records.h" // the fields' tags and layouts

// Where an entry's exact times came from; a higher source wins over a lower
// one, whichever copy of the fields (local or central) holds it.
enum TimeSource : uint8_t {
    TIME_DOS_ONLY = 0,
    TIME_PKWARE_UNIX = 1,
    TIME_INFOZIP_UNIX = 2,
    TIME_EXTENDED = 3,
    TIME_NTFS = 4,
};

// A tick count aligned as a 32-bit word: on i686 a record holding 8-aligned
// fields makes every function with one on its stack realign the frame.
typedef uint64_t FileTimeTicks __attribute__((aligned(4)));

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
    // NTFS field gives all three, in this order; the others only modified.
    FileTimeTicks modified;
    FileTimeTicks accessed;
    FileTimeTicks created;
    uint8_t timeSource;
};
// The three times, which stand together in the record: copied as one block.
constexpr uint32_t EXACT_TIMES_SIZE = 3 * sizeof(FileTimeTicks);
static_assert(offsetof(ExtraFieldsRecord, created) + sizeof(FileTimeTicks) ==
                  offsetof(ExtraFieldsRecord, modified) + EXACT_TIMES_SIZE,
              "the times stand together");
static_assert(EXACT_TIMES_SIZE == ZIP_NTFS_TIMES_SIZE, "the NTFS field holds the three times");

// Reads the fields of one entry. A field that runs past the end, or whose
// contents are short or of an unknown version, is passed over: the entry is
// then written as if it did not carry it. Of the time fields the one of the
// highest source counts whatever their order; a later field of the same
// kind does not replace a value already found.
void parseExtraFields(const uint8_t* bytes, uint32_t length, const char* storedName, uint32_t storedNameLength,
                      ExtraFieldsRecord* fields);
