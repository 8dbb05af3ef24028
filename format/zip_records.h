// The ZIP records as they stand in a file: signatures, field offsets, sizes,
// flags, methods and extra-field tags, each named once beside the record it
// describes, for the stub's readers and the builder alike. All multi-byte
// fields are little-endian; offsets count from the record's first byte, its
// signature (the data descriptor's offsets from where its signature would
// stand, since it may go without).
//
// Constants only: the stub must not hold a signature whole in its bytes
// (extract/signatures.cpp assembles them at run time), so it uses the
// ZIP_SIG_* values only to compute tables, never to compare with. The Python
// tools read the ZIP_SIG_* lines (tools/sfx_format.py): keep each on one line
// in this form.
#pragma once

#include "base/types.h"

// ---- Signatures ---------------------------------------------------------------
// Every record opens with "PK" and two bytes that name it.

constexpr uint32_t ZIP_SIGNATURE_SIZE = 4;
constexpr uint32_t ZIP_SIG_LOCAL = 0x04034B50;         // local file header
constexpr uint32_t ZIP_SIG_CENTRAL = 0x02014B50;       // central-directory header
constexpr uint32_t ZIP_SIG_END = 0x06054B50;           // end of the central directory
constexpr uint32_t ZIP_SIG_DESCRIPTOR = 0x08074B50;    // data descriptor (also a split archive's first word)
constexpr uint32_t ZIP_SIG_SPAN_MARKER = 0x30304B50;   // "PK00": a spanned archive that needed no second disk
constexpr uint32_t ZIP_SIG_ZIP64_END = 0x06064B50;     // Zip64 end of the central directory
constexpr uint32_t ZIP_SIG_ZIP64_LOCATOR = 0x07064B50; // locator of the Zip64 end record

// ---- Values of the entry fields -------------------------------------------------

// General-purpose flags.
constexpr uint16_t ZIP_FLAG_ENCRYPTED = 0x1;
constexpr uint16_t ZIP_FLAG_DATA_DESCRIPTOR = 0x8; // CRC and sizes follow the data
constexpr uint16_t ZIP_FLAG_STRONG_ENCRYPTION = 0x40;
constexpr uint16_t ZIP_FLAG_UTF8_NAME = 0x800;
constexpr uint16_t ZIP_FLAG_MASKED_HEADERS = 0x2000;

constexpr uint16_t ZIP_METHOD_STORED = 0;
constexpr uint16_t ZIP_METHOD_DEFLATED = 8;

// The version needed to extract: 2.0 brought folders, Deflate and the
// traditional encryption; 4.5 Zip64.
constexpr uint16_t ZIP_VERSION_20 = 20;
constexpr uint16_t ZIP_VERSION_ZIP64 = 45;

// A size or offset (ZIP64_MARK), or a disk number or count (ZIP64_MARK16),
// that stands for the real one in a Zip64 field or record.
constexpr uint32_t ZIP64_MARK = 0xFFFFFFFFu;
constexpr uint16_t ZIP64_MARK16 = 0xFFFF;

// ---- Local file header: 30 bytes, then the name and the extra field -------------

constexpr uint32_t ZIP_LOCAL_VERSION_NEEDED = 4;
constexpr uint32_t ZIP_LOCAL_FLAGS = 6;
constexpr uint32_t ZIP_LOCAL_METHOD = 8;
constexpr uint32_t ZIP_LOCAL_TIME = 10; // DOS time, then DOS date
constexpr uint32_t ZIP_LOCAL_DATE = 12;
constexpr uint32_t ZIP_LOCAL_CRC = 14; // CRC-32, compressed and uncompressed size
constexpr uint32_t ZIP_LOCAL_COMPRESSED = 18;
constexpr uint32_t ZIP_LOCAL_UNCOMPRESSED = 22;
constexpr uint32_t ZIP_LOCAL_NAME_LENGTH = 26;
constexpr uint32_t ZIP_LOCAL_EXTRA_LENGTH = 28;
constexpr uint32_t ZIP_LOCAL_HEADER_SIZE = 30;

// The CRC-32 and the two sizes, 4 bytes each, in this order in both headers
// and in the data descriptor.
constexpr uint32_t ZIP_CRC_AND_SIZES = 12;

// ---- Central-directory header: 46 bytes, then name, extra field, comment --------

constexpr uint32_t ZIP_CENTRAL_MADE_BY = 4;
constexpr uint32_t ZIP_CENTRAL_MADE_BY_HOST = 5; // its high byte: the writer's host system
constexpr uint32_t ZIP_CENTRAL_VERSION_NEEDED = 6;
constexpr uint32_t ZIP_CENTRAL_FLAGS = 8;
constexpr uint32_t ZIP_CENTRAL_METHOD = 10;
constexpr uint32_t ZIP_CENTRAL_TIME = 12;
constexpr uint32_t ZIP_CENTRAL_DATE = 14;
constexpr uint32_t ZIP_CENTRAL_CRC = 16;
constexpr uint32_t ZIP_CENTRAL_COMPRESSED = 20;
constexpr uint32_t ZIP_CENTRAL_UNCOMPRESSED = 24;
constexpr uint32_t ZIP_CENTRAL_NAME_LENGTH = 28;
constexpr uint32_t ZIP_CENTRAL_EXTRA_LENGTH = 30;
constexpr uint32_t ZIP_CENTRAL_COMMENT_LENGTH = 32;
constexpr uint32_t ZIP_CENTRAL_DISK = 34; // the disk its local header is on
constexpr uint32_t ZIP_CENTRAL_INTERNAL_ATTRIBUTES = 36;
constexpr uint32_t ZIP_CENTRAL_EXTERNAL_ATTRIBUTES = 38;
constexpr uint32_t ZIP_CENTRAL_LOCAL_OFFSET = 42;
constexpr uint32_t ZIP_CENTRAL_HEADER_SIZE = 46;

// From the version needed to the extra field's length a directory header
// holds the fields of a local header, in the same order, 2 bytes further on.
static_assert(ZIP_CENTRAL_FLAGS - ZIP_LOCAL_FLAGS == ZIP_CENTRAL_VERSION_NEEDED - ZIP_LOCAL_VERSION_NEEDED &&
                  ZIP_CENTRAL_CRC - ZIP_LOCAL_CRC == ZIP_CENTRAL_VERSION_NEEDED - ZIP_LOCAL_VERSION_NEEDED &&
                  ZIP_CENTRAL_EXTRA_LENGTH - ZIP_LOCAL_EXTRA_LENGTH ==
                      ZIP_CENTRAL_VERSION_NEEDED - ZIP_LOCAL_VERSION_NEEDED,
              "the shared fields keep their order");
static_assert(ZIP_LOCAL_NAME_LENGTH - ZIP_LOCAL_CRC == ZIP_CRC_AND_SIZES, "CRC and sizes are 12 bytes");

// ---- Data descriptor: after an entry's data when ZIP_FLAG_DATA_DESCRIPTOR is set -
// Its signature is optional, and after a local Zip64 field the sizes are 8
// bytes each.

constexpr uint32_t ZIP_DESCRIPTOR_CRC = 4;
constexpr uint32_t ZIP_DESCRIPTOR_COMPRESSED = 8;
constexpr uint32_t ZIP_DESCRIPTOR_UNCOMPRESSED = 12;
// With its signature and 4-byte sizes, as the builder writes it.
constexpr uint32_t ZIP_DESCRIPTOR_SIZE = 16;
// The lengths it may have: no signature and 4-byte sizes, up to the
// signature and 8-byte sizes.
constexpr uint32_t ZIP_DESCRIPTOR_SHORTEST = ZIP_CRC_AND_SIZES;
constexpr uint32_t ZIP_DESCRIPTOR_LONGEST = ZIP_SIGNATURE_SIZE + 4 + 8 + 8;

// ---- End of the central directory: 22 bytes, then the comment ------------------

constexpr uint32_t ZIP_END_THIS_DISK = 4;
constexpr uint32_t ZIP_END_DIRECTORY_DISK = 6; // the disk the directory starts on
constexpr uint32_t ZIP_END_ENTRIES_HERE = 8;   // entries on this disk
constexpr uint32_t ZIP_END_ENTRIES = 10;
constexpr uint32_t ZIP_END_DIRECTORY_SIZE = 12;
constexpr uint32_t ZIP_END_DIRECTORY_OFFSET = 16;
constexpr uint32_t ZIP_END_COMMENT_LENGTH = 20;
constexpr uint32_t ZIP_END_RECORD_SIZE = 22;
constexpr uint32_t ZIP_LONGEST_COMMENT = 0xFFFF;

// ---- Zip64 end-record locator: 20 bytes, right before the end record ------------

constexpr uint32_t ZIP64_LOCATOR_END_DISK = 4;
constexpr uint32_t ZIP64_LOCATOR_END_OFFSET = 8;
constexpr uint32_t ZIP64_LOCATOR_DISKS = 16;
constexpr uint32_t ZIP64_LOCATOR_SIZE = 20;

// ---- Zip64 end of the central directory: 56 bytes, right before the locator ------

constexpr uint32_t ZIP64_END_DISK = 16;
constexpr uint32_t ZIP64_END_DIRECTORY_DISK = 20;
constexpr uint32_t ZIP64_END_ENTRIES_HERE = 24;
constexpr uint32_t ZIP64_END_ENTRIES = 32;
constexpr uint32_t ZIP64_END_DIRECTORY_SIZE = 40;
constexpr uint32_t ZIP64_END_DIRECTORY_OFFSET = 48;
constexpr uint32_t ZIP64_END_SIZE = 56;

// ---- Extra fields: a sequence of blocks, each a 16-bit tag, a 16-bit size and
// that many bytes of data -----------------------------------------------------------

constexpr uint32_t ZIP_EXTRA_HEADER_SIZE = 4;

// Tags (the ZIP format's registry), and the layout of each block's data.
constexpr uint16_t ZIP_EXTRA_ZIP64 = 0x0001; // 8-byte sizes and offset, 4-byte disk, for the fields marked
// UTC times in 100-ns ticks since 1601: 4 reserved bytes, then attributes,
// each a 16-bit tag and size; tag 1 holds the modification, access and
// creation times.
constexpr uint16_t ZIP_EXTRA_NTFS = 0x000A;
constexpr uint32_t ZIP_NTFS_RESERVED_SIZE = 4;
constexpr uint16_t ZIP_NTFS_TIMES_TAG = 1;
constexpr uint32_t ZIP_NTFS_TIMES_SIZE = 24;
// PKZIP for Unix: access and modification time (Unix seconds), then owner
// and more.
constexpr uint16_t ZIP_EXTRA_PKWARE_UNIX = 0x000D;
constexpr uint32_t ZIP_PKWARE_UNIX_MODIFIED = 4;
// Extended timestamp: a flag byte, then the times it flags in UTC seconds
// since 1970; bit 0 is the modification time (the central copy may hold
// only that one).
constexpr uint16_t ZIP_EXTRA_EXTENDED_TIME = 0x5455;
constexpr uint8_t ZIP_EXTENDED_TIME_HAS_MODIFIED = 0x1;
constexpr uint32_t ZIP_EXTENDED_TIME_MODIFIED = 1;
// Info-ZIP's old Unix field ("UX"): access and modification time.
constexpr uint16_t ZIP_EXTRA_INFOZIP_UNIX = 0x5855;
constexpr uint32_t ZIP_INFOZIP_UNIX_MODIFIED = 4;
// Unicode Path: version 1, the CRC-32 of the stored name, the UTF-8 name.
constexpr uint16_t ZIP_EXTRA_UNICODE_PATH = 0x7075;
constexpr uint8_t ZIP_UNICODE_PATH_VERSION = 1;
constexpr uint32_t ZIP_UNICODE_PATH_HEADER_SIZE = 5;
