// How the builder compresses a file's content for its entry: libdeflate at
// its highest level by default; with --smallest Zopfli's exhaustive search as
// well, keeping whichever stream is smaller (both are plain Deflate, which the
// self-extractor reads); with --store nothing. Data that does not shrink is
// stored whatever the choice.
#pragma once

#include <cstdint>
#include <vector>

enum class Compression { Default, Smallest, Store };

struct PackedData {
    uint16_t method;            // ZIP_METHOD_STORED or ZIP_METHOD_DEFLATED
    std::vector<uint8_t> bytes; // the entry's data as it is written
};

// Thread-safe: the folder's files are compressed on several threads at once.
PackedData packEntryData(std::vector<uint8_t> data, Compression compression);

// Raw Deflate (no zlib header), as ZIP method 8 stores it, by libdeflate at
// its highest level.
std::vector<uint8_t> deflateRaw(const std::vector<uint8_t>& data);
