// Helpers of the inflater tests: run inflateStream between memory streams or
// between the extraction's streams (input through refill from a file, output
// through flushOutput into a file), make raw Deflate streams with zlib, and
// write Deflate bit streams by hand for the cases no compressor produces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "extract/extract_output.h"
#include "tests/test_support.h"

struct InflateRun {
    int32_t result = -1;
    // Abort code when the stream raised one, else 0.
    int32_t abort = 0;
    std::vector<uint8_t> output;
};

// Memory streams, as the resource block uses them; the output buffer holds
// capacity bytes (the sink itself is unbounded).
InflateRun inflateInMemory(const std::vector<uint8_t>& packed, size_t capacity);
// The extraction's streams, as an entry is inflated; output is what reached
// the file plus the bytes still waiting in the output buffer (the caller's
// tail).
InflateRun inflateThroughFiles(const std::vector<uint8_t>& packed);
// The sink inflateThroughFiles wrote through, as the stream left it.
extern ExtractOutputRecord InflateOutput;


// Deflate bit writer: fields least significant bit first, Huffman codes most
// significant bit first, as RFC 1951 sends them.
class BitWriter {
public:
    void bits(uint32_t value, uint32_t count);
    void code(uint32_t code, uint32_t length);
    // Fixed-code symbols.
    void fixedLiteral(uint32_t symbol);
    void fixedDistance(uint32_t symbol);
    // Pads to a byte boundary and adds raw bytes.
    void alignedBytes(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> finish();
private:
    std::vector<uint8_t> out_;
    uint32_t used_ = 0;
};

// The canonical codes (RFC 1951, 3.2.2) for a list of lengths.
std::vector<uint32_t> canonicalCodes(const std::vector<uint32_t>& lengths);

// Writes a dynamic block header that sends literalLengths and distanceLengths
// plainly (every code length a 4- or 5-bit code-length code) and returns the
// codes to write the block's symbols with.
struct DynamicCodes {
    std::vector<uint32_t> literalLengths, literalCodes, distanceLengths, distanceCodes;
};
DynamicCodes writeDynamicHeader(BitWriter& w, bool final, const std::vector<uint32_t>& literalLengths,
                                const std::vector<uint32_t>& distanceLengths);

// Test data of several kinds, reproducible from the seed.
std::vector<uint8_t> textData(size_t size, uint32_t seed);
std::vector<uint8_t> randomData(size_t size, uint32_t seed);
std::vector<uint8_t> runData(size_t size, uint32_t seed);
std::vector<uint8_t> binaryData(size_t size, uint32_t seed);
