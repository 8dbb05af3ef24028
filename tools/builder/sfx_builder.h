// Putting a self-extractor together: the stub, its configuration block, the
// header text and the archive, in the one order that keeps the stub CRC and
// the PE checksum true.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "format/sfx_format.h"
#include "tools/builder/resources.h"
#include "tools/builder/zip_archive.h"

// The longest text each header string's destination in the stub holds: its
// room less the terminator.
constexpr size_t HEADER_STRING_LIMITS[HEADER_STRING_COUNT] = {
    HEADER_STRING_CAPACITY[HEADER_FOLDER] - 1, HEADER_STRING_CAPACITY[HEADER_BANNER] - 1,
    HEADER_STRING_CAPACITY[HEADER_INTRO] - 1, HEADER_STRING_CAPACITY[HEADER_CAPTION] - 1,
    HEADER_STRING_CAPACITY[HEADER_INFO] - 1, HEADER_STRING_CAPACITY[HEADER_RUN_PROGRAM] - 1,
    HEADER_STRING_CAPACITY[HEADER_RUN_ARGUMENTS] - 1};
constexpr const char* HEADER_STRING_NAMES[HEADER_STRING_COUNT] = {
    "--folder", "--banner", "--intro", "--caption", "--info", "--run program name", "--run arguments"};

struct SfxSettings {
    std::string headerStrings[HEADER_STRING_COUNT];
    uint32_t flags = 0; // SFX_FLAG_*
    bool stubCrc = true; // false: SfxConfig.stubCrc stays 0, the stub checks nothing
    // Icon and version resource; when any is given, the output gets a
    // resource tree of its own (the stub's manifest merged in).
    SfxResources resources;
};

// Where the parts landed in the output (file offsets), for reports and tests.
struct SfxLayout {
    uint32_t configOffset = 0;
    uint32_t resourceOffset = 0; // the resource tree, 0 when the stub's own serve
    uint32_t resourceSize = 0;
    uint32_t headerTextOffset = 0;
    uint32_t archiveOffset = 0;
    uint32_t endRecordOffset = 0;
    uint32_t totalBytes = 0;
    uint32_t stubCrc = 0;
    uint32_t checksum = 0;
};

// The five strings, and the program to run and its arguments when
// SFX_FLAG_RUN is set, each NUL-terminated; throws BuildError when one is over its limit or the block
// over HEADER_TEXT_CAPACITY.
std::vector<uint8_t> makeHeaderText(const SfxSettings& settings);

// The offset of the configuration block: its marker must stand in the stub
// exactly once, or the stub's own search could find the wrong copy.
uint32_t findSfxConfig(const std::vector<uint8_t>& stub);

// The whole self-extractor file. Throws BuildError for anything the stub
// could not read; warnings collects what was changed on the user's behalf.
std::vector<uint8_t> buildSelfExtractor(const std::vector<uint8_t>& stub, const ZipArchive& archive,
                                        const SfxSettings& settings, SfxLayout* layout,
                                        std::vector<std::string>* warnings);

// Writes the archive bytes that follow the header text, given the file offset
// at which they start; fills layout's firstRecordOffset, endRecordOffset (0:
// no end-record check) and totalBytes.
using ArchiveWriter = std::function<std::vector<uint8_t>(uint32_t archiveOffset, ZipLayout* layout)>;
// The same with the bytes behind the header text written by writer (a spanned
// set puts only disk 1's part there, or nothing).
std::vector<uint8_t> buildSelfExtractor(const std::vector<uint8_t>& stub, const ZipArchive& archive,
                                        const SfxSettings& settings, SfxLayout* layout,
                                        std::vector<std::string>* warnings, const ArchiveWriter& writer);

// The CRC range of the stub check: [start, archiveOffset).
uint32_t stubCrcStart(const std::vector<uint8_t>& file, uint32_t flags);
struct PeImage;
// The stub CRC of file's bytes [stubCrcStart, end), the stored CRC field
// being 0 already; from offset 0, the PE checksum and the certificate table's
// directory entry count as zeros.
uint32_t stubCrc(const std::vector<uint8_t>& file, const PeImage& image, uint32_t flags, uint32_t end);

// Writes the file next to its final name and renames it into place, so that
// a failure never leaves a partial file; the temporary file is removed on
// failure.
void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);
