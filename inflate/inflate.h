// The inflater: decodes one raw Deflate stream (RFC 1951) from its first block
// to its final block. Input comes from a byte source through nextByte, output
// goes through the 32 KiB sliding window into a byte sink: an entry's data
// from the archive into its file, or the program's own data in memory.
#pragma once

#include "base/byte_stream.h"
#include "base/types.h"

constexpr uint32_t INFLATE_WINDOW_SIZE = 32768;
// The window block as allocated at start-up: the window and 8 spare bytes.
constexpr uint32_t INFLATE_WINDOW_ALLOCATION = 32776;

enum InflateResult : int32_t {
    INFLATE_OK = 0,         // the final block ended normally
    INFLATE_ERR_DATA = 1,   // invalid data
    INFLATE_ERR_FORMAT = 2, // a block of the reserved type, or over-subscribed code lengths
};

// Root widths asked of the table builder; the width used comes back from it.
constexpr uint32_t LITERAL_LOOKUP_BITS = 9;
constexpr uint32_t DISTANCE_LOOKUP_BITS = 6;
constexpr uint32_t FIXED_LITERAL_LOOKUP_BITS = 7;
constexpr uint32_t FIXED_DISTANCE_LOOKUP_BITS = 5;
constexpr uint32_t CODE_LENGTH_LOOKUP_BITS = 7;

// The decoder's state; one stream at a time uses it.
struct InflateStateRecord {
    // The last 32 KiB produced, used as a ring. Never cleared: a distance that
    // reaches before the stream's own start is a data error, so an earlier
    // stream's bytes are never read. The 8 spare bytes are never used.
    uint8_t window[INFLATE_WINDOW_ALLOCATION];
    // Where the next produced byte goes, 0..32767.
    uint32_t windowPos;
    // Input bits taken from the reader but not yet used; the next bit is bit 0.
    // A machine word: the decoder's bit buffer is one.
    uintptr_t bitBuffer;
    // Valid bits in bitBuffer.
    uint32_t bitCount;
    // The slot handed to nextByte: the last byte received, which the reader
    // repeats at the end of the data. Never reset.
    uint16_t lastByte;
};

extern InflateStateRecord InflateState;

// Decodes the stream that source delivers into sink. On INFLATE_OK every
// output byte has been stored through the sink's cursor; the last partial
// 2048-byte buffer is left for the caller to finish. The source is left at
// the first byte the decoder has not taken; the bit buffer may hold whole
// bytes beyond the stream's end (InflateState).
int32_t inflateStream(ByteSource& source, ByteSink& sink);
