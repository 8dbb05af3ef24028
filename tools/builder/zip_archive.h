// The archive the builder appends, held as whole records so that it can be
// written again at any file offset. Every archive is rewritten in one strict
// shape that a reader of the central directory and a reader of local headers
// alone (a spanned set is read that way) both follow: local records back to
// back in file order, each with its real CRC and sizes in the local header, a
// 16-byte data descriptor (with its signature) after the data when flag bit 3
// is set, then the central directory and the end record, with every offset
// counted from the start of the output, and no Zip64 record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/zip_records.h" // the records' layout, shared with the stub

struct ZipEntry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    // The local header with name and extra field, CRC and sizes filled in.
    std::vector<uint8_t> localRecord;
    // Exactly compressedSize bytes (with the encryption header, if any).
    std::vector<uint8_t> data;
    // The central-directory header with name, extra field and comment; its
    // local-header offset is set when the archive is written.
    std::vector<uint8_t> centralRecord;
};

struct ZipArchive {
    std::vector<ZipEntry> entries; // in the order they are written
    std::vector<uint8_t> comment;
};

// Where writeZipArchive put things, as file offsets of the output.
struct ZipLayout {
    uint32_t firstRecordOffset = 0;
    uint32_t endRecordOffset = 0;
    uint64_t totalBytes = 0; // sum of the uncompressed sizes
    uint16_t lastDisk = 0;   // a spanned set: the disk that holds the end record
};

// Reads and checks a ZIP archive file held in memory. The central directory
// says which entries there are and what their sizes and CRCs are (streamed
// entries, flag bit 3, have them nowhere else before their data); Zip64
// records whose values fit in 32 bits are read and dropped. Throws BuildError
// for anything the stub cannot read (an entry or archive of 4 GiB or more,
// split sets, methods other than Stored and Deflate, names over 200 bytes,
// local headers that disagree with the central directory, overlapping
// entries). Bytes before the first entry and after the end record are left
// out; notes on what was left out or rewritten go to warnings.
ZipArchive readZipArchive(const std::vector<uint8_t>& file, const std::string& displayName,
                          std::vector<std::string>* warnings = nullptr);

// Writes the archive as if its first byte lay at file offset base.
std::vector<uint8_t> writeZipArchive(const ZipArchive& archive, uint32_t base, ZipLayout* layout);

// The checks the stub's walk relies on, shared by archives read from a file
// and archives made from a folder.
void checkEntryReadable(const ZipEntry& entry);

// Sets the general-purpose flags of the entry and of both its records.
void setEntryFlags(ZipEntry& entry, uint16_t flags);

// Builds a complete entry from its parts (local and central records included).
ZipEntry makeZipEntry(const std::string& name, uint16_t flags, uint16_t method, uint16_t dosTime,
                      uint16_t dosDate, uint32_t crc32, uint32_t uncompressedSize,
                      std::vector<uint8_t> data, uint32_t externalAttributes,
                      const std::vector<uint8_t>& localExtra = {},
                      const std::vector<uint8_t>& centralExtra = {});
