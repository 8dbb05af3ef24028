// The fields' layouts are those of format/zip_records.h. A Unicode Path
// field whose CRC does not match the stored name means some tool renamed the
// entry after the field was written: the stored name is the current one.
// Unix times are unsigned 32-bit counts of seconds since 1970, which reach
// 2106: no writer stores a time before 1970 in them, and read as signed the
// years after 2038 would turn into the years before 1970.
#include "extract/extra_fields.h"

#include "base/bytes.h"
#include "base/crc32.h"

// Seconds from 1601-01-01 to 1970-01-01, and FILETIME ticks per second.
constexpr uint64_t UNIX_EPOCH_SECONDS = 11644473600ULL;
constexpr uint64_t TICKS_PER_SECOND = 10000000;

// The fields that hold a modification time in Unix seconds: where in the
// field it stands, by source (the table's order is the sources' order).
struct UnixTimeField {
    uint16_t tag;
    uint8_t offset;
};
static const UnixTimeField UNIX_TIME_FIELDS[] = {
    {ZIP_EXTRA_PKWARE_UNIX, ZIP_PKWARE_UNIX_MODIFIED},
    {ZIP_EXTRA_INFOZIP_UNIX, ZIP_INFOZIP_UNIX_MODIFIED},
    {ZIP_EXTRA_EXTENDED_TIME, ZIP_EXTENDED_TIME_MODIFIED},
};
static_assert(sizeof UNIX_TIME_FIELDS / sizeof UNIX_TIME_FIELDS[0] == TIME_EXTENDED, "one row per Unix source");

// True when the field holds a modification time; only then are the times
// taken.
static bool readNtfsTimes(const uint8_t* data, uint32_t size, ExtraFieldsRecord* fields) {
    uint32_t at = ZIP_NTFS_RESERVED_SIZE;
    while (at + ZIP_EXTRA_HEADER_SIZE <= size) {
        uint16_t tag = readU16(data + at);
        uint16_t attributeSize = readU16(data + at + 2);
        at += ZIP_EXTRA_HEADER_SIZE;
        if (attributeSize > size - at) return false;
        if (tag == ZIP_NTFS_TIMES_TAG && attributeSize >= ZIP_NTFS_TIMES_SIZE) {
            // The three times in the record's order; both targets are
            // little-endian, as the field is.
            if (!readU32(data + at) && !readU32(data + at + 4)) return false;
            copyBytes(&fields->modified, data + at, ZIP_NTFS_TIMES_SIZE);
            return true;
        }
        at += attributeSize;
    }
    return false;
}

void parseExtraFields(const uint8_t* bytes, uint32_t length, const char* storedName, uint32_t storedNameLength,
                      ExtraFieldsRecord* fields) {
    fillBytes(fields, 0, sizeof *fields);
    fields->ambiguousName = textLength(storedName) != storedNameLength;
    bool unicodeSeen = false;
    uint32_t at = 0;
    while (at + ZIP_EXTRA_HEADER_SIZE <= length) {
        uint16_t tag = readU16(bytes + at);
        uint32_t size = readU16(bytes + at + 2);
        const uint8_t* data = bytes + at + ZIP_EXTRA_HEADER_SIZE;
        at += ZIP_EXTRA_HEADER_SIZE;
        if (size > length - at) break;
        at += size;
        if (tag == ZIP_EXTRA_NTFS) {
            if (fields->timeSource < TIME_NTFS && readNtfsTimes(data, size, fields)) fields->timeSource = TIME_NTFS;
        } else if (tag == ZIP_EXTRA_UNICODE_PATH) {
            fields->ambiguousName |= unicodeSeen;
            unicodeSeen = true;
            if (size > ZIP_UNICODE_PATH_HEADER_SIZE && data[0] == ZIP_UNICODE_PATH_VERSION &&
                ~crcUpdateRegister(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(storedName), storedNameLength) ==
                    readU32(data + 1)) {
                fields->unicodeName = reinterpret_cast<const char*>(data + ZIP_UNICODE_PATH_HEADER_SIZE);
                fields->unicodeNameLength = size - ZIP_UNICODE_PATH_HEADER_SIZE;
            }
        } else {
            for (uint8_t source = TIME_PKWARE_UNIX; source <= TIME_EXTENDED; ++source) {
                const UnixTimeField& field = UNIX_TIME_FIELDS[source - 1];
                if (tag != field.tag || source <= fields->timeSource || size < field.offset + 4u) continue;
                if (tag == ZIP_EXTRA_EXTENDED_TIME && !(data[0] & ZIP_EXTENDED_TIME_HAS_MODIFIED)) continue;
                fields->modified = (readU32(data + field.offset) + UNIX_EPOCH_SECONDS) * TICKS_PER_SECOND;
                fields->timeSource = source;
            }
        }
    }
}
