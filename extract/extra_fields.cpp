// Layouts (little-endian), after the tag and the 16-bit size of each field:
// - NTFS: 4 reserved bytes, then attributes, each a 16-bit tag and size; tag
//   1 (size 24) holds the modification, access and creation times.
// - Extended timestamp: a flag byte; bit 0 set means the modification time
//   follows as a signed 32-bit count of seconds (the central copy of the
//   field may hold only that one).
// - Unicode Path: version 1, the CRC-32 of the stored name, the UTF-8 name.
//   A CRC that does not match means some tool renamed the entry after the
//   field was written: the stored name is the current one.
#include "extract/extra_fields.h"

#include "base/bytes.h"
#include "base/crc32.h"

constexpr uint32_t FIELD_HEADER_SIZE = 4;
constexpr uint32_t NTFS_RESERVED_SIZE = 4;
constexpr uint16_t NTFS_TIMES_TAG = 1;
constexpr uint32_t NTFS_TIMES_SIZE = 24;
constexpr uint8_t UNIX_TIME_HAS_MODIFIED = 0x1;
constexpr uint32_t UNIX_TIME_SIZE = 5;
constexpr uint8_t UNICODE_PATH_VERSION = 1;
constexpr uint32_t UNICODE_PATH_HEADER_SIZE = 5;

// Seconds from 1601-01-01 to 1970-01-01, and FILETIME ticks per second.
constexpr int64_t UNIX_EPOCH_SECONDS = 11644473600LL;
constexpr int64_t TICKS_PER_SECOND = 10000000;

ExtraFieldsRecord EntryFields;

static void readNtfsTimes(const uint8_t* data, uint32_t size, ExtraFieldsRecord* fields) {
    uint32_t at = NTFS_RESERVED_SIZE;
    while (at + FIELD_HEADER_SIZE <= size) {
        uint16_t tag = readU16(data + at);
        uint16_t attributeSize = readU16(data + at + 2);
        at += FIELD_HEADER_SIZE;
        if (attributeSize > size - at) return;
        if (tag == NTFS_TIMES_TAG && attributeSize >= NTFS_TIMES_SIZE) {
            // The three times in the record's order; both targets are
            // little-endian, as the field is.
            copyBytes(&fields->modified, data + at, NTFS_TIMES_SIZE);
            return;
        }
        at += attributeSize;
    }
}

void parseExtraFields(const uint8_t* bytes, uint32_t length, const char* storedName, uint32_t storedNameLength,
                      ExtraFieldsRecord* fields) {
    fillBytes(fields, 0, sizeof *fields);
    fields->ambiguousName = textLength(storedName) != storedNameLength;
    uint64_t unixModified = 0;
    bool ntfsSeen = false;
    bool unicodeSeen = false;
    uint32_t at = 0;
    while (at + FIELD_HEADER_SIZE <= length) {
        uint16_t tag = readU16(bytes + at);
        uint32_t size = readU16(bytes + at + 2);
        const uint8_t* data = bytes + at + FIELD_HEADER_SIZE;
        at += FIELD_HEADER_SIZE;
        if (size > length - at) break;
        at += size;
        if (tag == EXTRA_NTFS && !ntfsSeen) {
            ntfsSeen = true;
            readNtfsTimes(data, size, fields);
        } else if (tag == EXTRA_UNIX_TIME && !unixModified && size >= UNIX_TIME_SIZE &&
                   (data[0] & UNIX_TIME_HAS_MODIFIED)) {
            int64_t seconds = int32_t(readU32(data + 1));
            unixModified = uint64_t((seconds + UNIX_EPOCH_SECONDS) * TICKS_PER_SECOND);
        } else if (tag == EXTRA_UNICODE_PATH) {
            fields->ambiguousName |= unicodeSeen;
            unicodeSeen = true;
            if (size > UNICODE_PATH_HEADER_SIZE && data[0] == UNICODE_PATH_VERSION &&
                ~crcUpdateRegister(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(storedName), storedNameLength) ==
                    readU32(data + 1)) {
                fields->unicodeName = reinterpret_cast<const char*>(data + UNICODE_PATH_HEADER_SIZE);
                fields->unicodeNameLength = size - UNICODE_PATH_HEADER_SIZE;
            }
        }
    }
    if (!fields->modified) fields->modified = unixModified;
}
