// The inflater: decodes one raw Deflate stream (RFC 1951) from its first block
// to its final block. Input comes from a byte source, output goes through the
// sliding window into a byte sink: an entry's data from the archive into its
// file, or the program's own data in memory. Every function takes the
// Inflater record it works on; the decoder allocates nothing, shows nothing
// and reports bad data by its result alone.
#pragma once

#include "base/byte_stream.h"
#include "base/types.h"
#include "inflate/huft_table.h"

// The history a Deflate distance may reach back into.
constexpr uint32_t INFLATE_WINDOW_SIZE = 32768;
// The window buffer holds the history and room for 96 KiB of new output
// after it: output runs on, and when the room is nearly used, the newest
// 32 KiB move down to the start. A match or a stored run then never wraps
// around, and a copy may write a few bytes past its end
// (INFLATE_WINDOW_SLACK) where nothing is yet kept.
constexpr uint32_t INFLATE_WINDOW_END = 4 * INFLATE_WINDOW_SIZE;
constexpr uint32_t INFLATE_WINDOW_SLACK = 64;
constexpr uint32_t INFLATE_WINDOW_BUFFER = INFLATE_WINDOW_END + INFLATE_WINDOW_SLACK;

enum InflateResult : int32_t {
    INFLATE_OK = 0,         // the final block ended normally
    INFLATE_ERR_DATA = 1,   // invalid data
    INFLATE_ERR_FORMAT = 2, // a block of the reserved type, or over-subscribed code lengths
};

// The most code lengths a dynamic block sends: 286 literal/length and 30
// distance codes.
constexpr uint32_t INFLATE_CODE_LENGTHS_MAX = 286 + 30;

// The decoder's state: one stream at a time uses one record. Nothing in it
// needs clearing between streams; inflateStream starts what it needs.
struct Inflater {
    // The output of the stream: bytes [0, windowPos) are this stream's last
    // bytes, of which those from flushed on have not yet gone to the sink.
    uint8_t window[INFLATE_WINDOW_BUFFER];
    uint32_t windowPos;
    uint32_t flushed;

    // Decoding tables of the current block (huft_table.h); the code-length
    // code of a dynamic header is built in literalTable before the
    // literal/length code replaces it.
    HuftEntry literalTable[LITERAL_TABLE_ENOUGH];
    HuftEntry distanceTable[DISTANCE_TABLE_ENOUGH];
    // The fixed codes, built at the first fixed block the record meets.
    HuftEntry fixedLiteralTable[FIXED_LITERAL_TABLE_SIZE];
    HuftEntry fixedDistanceTable[FIXED_DISTANCE_TABLE_SIZE];
    bool fixedBuilt;
    // The code lengths of the dynamic block being read.
    uint8_t lengths[INFLATE_CODE_LENGTHS_MAX];

    // The streams of the current inflateStream.
    ByteSource* source;
    ByteSink* sink;
    // Input bits taken from the source but not yet used; the next bit is
    // bit 0. A machine word.
    uintptr_t bitBuffer;
    // Valid bits in bitBuffer.
    uint32_t bitCount;
    // The last byte taken from the source: at the end of the data the
    // source repeats it (nextByte's slot).
    uint16_t lastByte;
    // Bytes shifted in after the source reported the end of its data.
    int32_t fillerBytes;
};

// The program's one inflater (the window and tables are 150 KB, too much
// for a stack): the resource block, the password template and every entry use it
// in turn, never two at once.
extern Inflater ProgramInflater;

// Decodes the stream that source delivers into sink. On INFLATE_OK every
// output byte has been stored through the sink's cursor; the last partial
// 2048-byte buffer is left for the caller to finish. An error result ends the
// stream with the bytes still in the window not handed on. The sink's flush
// may abort; nothing in the record needs releasing then.
int32_t inflateStream(Inflater& inflater, ByteSource& source, ByteSink& sink);

// The most bytes inflateUnusedInput reports: the whole bytes of a word.
constexpr uint32_t INFLATE_UNUSED_INPUT_MAX = sizeof(uintptr_t);

// After a stream that ended with INFLATE_OK: the bytes that the decoder took
// from its source but that lie beyond the stream's last bit (a table lookup
// reads ahead), in order, for a reader that goes on after the stream. Stores
// them in bytes and returns their count; the source's own filler at the end
// of its data is not among them.
uint32_t inflateUnusedInput(const Inflater& inflater, uint8_t* bytes);
