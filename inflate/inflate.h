// The inflater: decodes one raw Deflate stream (RFC 1951) from its first block
// to its final block. Input comes through nextByte, output goes through the
// 32 KiB sliding window into ExtractOutput (file or memory mode).
#pragma once

#include "base/types.h"

constexpr uint32_t INFLATE_WINDOW_SIZE = 32768;
// The window block as allocated at start-up: the window and 8 spare bytes.
constexpr uint32_t INFLATE_WINDOW_ALLOCATION = 32776;

enum InflateResult : int32_t {
    INFLATE_OK = 0,         // the final block ended normally
    INFLATE_ERR_DATA = 1,   // invalid data
    INFLATE_ERR_FORMAT = 2, // a block of the reserved type, or over-subscribed code lengths
};

// Decodes the stream that ArchiveInput delivers into ExtractOutput. On
// INFLATE_OK every output byte has been stored through ExtractOutput.cursor;
// the last partial 2048-byte buffer is left for the caller to finish.
int32_t inflateStream();
