// Byte streams: what the inflater reads from and writes to, and what the
// stored copy moves between. A source hands out the bytes it holds at its
// cursor and asks its refill for more; a sink collects bytes in 2048-byte
// output buffers and hands each full one to its flush. The archive reader and
// the file output of an extraction are one pair; a block in memory and a
// caller's buffer are another. The records stay plain: a producer stores
// through the cursor itself and calls flush exactly when the count reaches a
// full buffer.
#pragma once

#include "base/types.h"

constexpr uint32_t OUTPUT_BUFFER_SIZE = 2048;

struct ByteSource {
    // The next byte to hand out.
    const uint8_t* cursor;
    // Bytes left to hand out at cursor.
    int32_t available;
    // Called when available is 0: makes the next run of bytes available at
    // cursor and returns its length, having taken its first byte already
    // (available is the length less one); 0 at the end of the data, with
    // available left at 0.
    uint32_t (*refill)(ByteSource& source);
};

struct ByteSink {
    // Where the next produced byte is stored.
    uint8_t* cursor;
    // Bytes stored since the last flush, 0..OUTPUT_BUFFER_SIZE: they end at
    // cursor.
    int32_t count;
    // Takes the full output buffer and sets count to 0; producers call it
    // exactly when count reaches OUTPUT_BUFFER_SIZE. It may abort.
    void (*flush)(ByteSink& sink);
};

// Returns 8 after storing the next byte, zero-extended, in slot; returns 0 at
// the end of the data and leaves slot unchanged, so that a reader that looks
// ahead past the end finds the last byte again.
inline uint32_t nextByte(ByteSource& source, uint16_t& slot) {
    if (source.available == 0) {
        if (source.refill(source) == 0) return 0;
    } else {
        --source.available;
    }
    slot = *source.cursor++;
    return 8;
}

// Moves every byte the source has into the sink: the first byte of each run
// comes through nextByte, which refills; the rest of the run is copied in
// pieces up to the next flush.
void copyStream(ByteSource& source, ByteSink& sink);
