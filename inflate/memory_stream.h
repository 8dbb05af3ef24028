// Streams in memory, for the program's own packed data (the resource block,
// the password dialog's template): a source that hands out one block and then
// reports the end of the data, and a sink whose output runs on through a
// caller's buffer. Nothing is counted, checked or written anywhere else.
#pragma once

#include "base/byte_stream.h"
#include "base/types.h"

// The sink's cursor runs on without wrapping; each flush only starts the
// count again.
struct MemorySink : ByteSink {
    // The end of the caller's buffer, or null for no bound.
    uint8_t* end;
    // The output did not fit: the last buffer's worth was written over and
    // over, and the output is not to be used.
    bool overflowed;
};

ByteSource memorySource(const uint8_t* input, uint32_t length);

// Output into a buffer that must hold the whole inflated output. With a
// capacity (a whole number of 2048-byte output buffers) the output is bounded:
// output that would run past the buffer's end is written over its last
// 2048 bytes instead and sets overflowed, which the caller checks. Without one
// (0) the caller trusts the stream's size.
MemorySink memorySink(uint8_t* output, uint32_t capacity = 0);
