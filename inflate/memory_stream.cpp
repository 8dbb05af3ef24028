#include "inflate/memory_stream.h"

static uint32_t endOfBlock(ByteSource&) { return 0; }

ByteSource memorySource(const uint8_t* input, uint32_t length) {
    return ByteSource{input, int32_t(length), endOfBlock};
}

// The inflater writes up to the next 2048-byte boundary before it flushes
// again; with a bound, that room must be left in the buffer.
static void flushToMemory(ByteSink& sink) {
    MemorySink& memory = static_cast<MemorySink&>(sink);
    if (memory.end && memory.end - sink.cursor < int32_t(OUTPUT_BUFFER_SIZE)) {
        memory.overflowed = true;
        sink.cursor -= OUTPUT_BUFFER_SIZE;
    }
    sink.count = 0;
}

MemorySink memorySink(uint8_t* output, uint32_t capacity) {
    MemorySink sink;
    sink.cursor = output;
    sink.count = 0;
    sink.flush = flushToMemory;
    sink.end = capacity ? output + capacity : nullptr;
    sink.overflowed = false;
    return sink;
}
