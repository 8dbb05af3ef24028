// zlib as the reference Deflate codec: raw streams (no zlib or gzip wrapper)
// made and read by an implementation other than the program's own, for the
// tests, the benchmarks and the fuzzers to compare with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Deflates data into one raw stream at the given level and strategy.
std::vector<uint8_t> zlibDeflate(const std::vector<uint8_t>& data, int level = 9, int strategy = 0);
// Inflates a whole raw stream; ok (optional) tells whether zlib reached its end.
std::vector<uint8_t> zlibInflate(const std::vector<uint8_t>& packed, bool* ok = nullptr);
// The same for a block the program holds; throws when it does not inflate.
std::vector<uint8_t> zlibInflate(const uint8_t* packed, uint32_t length);

// What zlib made of a stream inflated into a caller's buffer.
struct ZlibInflated {
    size_t produced; // bytes written to the buffer
    size_t consumed; // input bytes the stream took
    bool ok;         // the bytes were one whole stream
    bool tooFarBack; // zlib stopped at a distance before the stream's start
};
// Inflates a raw stream in one call into output (at most capacity bytes),
// with no allocation of the output: for callers that inflate many times.
ZlibInflated zlibInflateInto(const uint8_t* packed, size_t size, uint8_t* output, size_t capacity);
