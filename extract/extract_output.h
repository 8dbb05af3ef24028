// The output side of an extraction: produced bytes collect in 2048-byte
// output buffers; each full buffer is checked against the entry's declared
// size, counts towards the meter (looked at once per 64 KiB, moved only when
// its percentage changes) and runs through the CRC-32. The checked buffers
// stand one after another in a 32 KiB write block, which goes to the file in
// one write when it is full and at the end of the entry; after each write the
// user gets one chance to abort. A write costs the same round trip to the
// system whatever its size, so sixteen buffers a write make large files
// several times faster to write. In memory mode the bytes run on through a
// caller's buffer instead and nothing else happens.
#pragma once

#include "base/types.h"

constexpr uint32_t OUTPUT_BUFFER_SIZE = 2048;
constexpr uint32_t WRITE_BLOCK_SIZE = 16 * OUTPUT_BUFFER_SIZE;
constexpr uint32_t PROGRESS_STEP = 65536;

struct ExtractOutputRecord {
    // The write block: checked output buffers, then the one being filled. In
    // file mode the checked bytes that wait for the block's write are those
    // from buffer up to cursor - count (a whole number of output buffers
    // until the entry's end).
    uint8_t buffer[WRITE_BLOCK_SIZE];
    // Where the next produced byte is stored.
    uint8_t* cursor;
    // Bytes stored since the last flush, 0..2048: they end at cursor.
    int32_t count;
    bool memoryMode;
    // Memory mode: the end of the caller's buffer, or null for no bound.
    uint8_t* memoryEnd;
    // CRC-32 register of the current entry.
    uint32_t crc;
    // File mode: bytes the current entry may still write before it reaches
    // the uncompressed size its header declares.
    uint32_t remaining;
};

extern ExtractOutputRecord ExtractOutput;

// Takes the full output buffer; producers call it exactly when count reaches
// 2048. An entry whose data makes more bytes than its declared size stops with
// catalogue text CATALOG_BAD_SIZE before any byte beyond that size is written.
// The write block is written when the buffer completes it.
void flushOutput();
// After the entry's data: takes the last partial buffer, writes what the
// write block holds, and stops with CATALOG_BAD_SIZE when the data made fewer
// bytes than the declared size.
void finishOutput();
// Starts an entry's output: an empty write block, nothing counted.
void resetOutput();
// When a run stops inside an entry: writes the checked bytes the write block
// still holds, so that the file keeps every whole output buffer that passed
// its checks, as if each had been written at once. A failing write here has
// nothing left to report: the run is ending with its own message.
void keepCheckedOutput();
// Catalogue text CATALOG_BAD_SIZE with the entry's name; aborts.
[[noreturn]] void refuseOutputSize();
// Counts bytes written towards the progress count and shows the progress at
// most once per 64 KiB of output. Every written byte counts, the last partial
// buffer of an entry too: an archive of many small files would otherwise
// leave the meter at 0 until the end of the run.
void countProgress(uint32_t count);
// Moves the shown meter to the percentage of Session.bytesDone when that
// differs from where it stands (Session.meterPosition): every move repaints it.
void showProgress();
// The check after every write of output bytes: catalogue text 35 on a failed or
// short write of the expected count, then one pass of the busy loop; aborts
// when the user confirmed.
void checkWrite(int32_t result, uint32_t expected);
// The meter position for a byte count: count * 100 / SfxConfig.totalBytes,
// exact for every 32-bit count and never above 100.
uint32_t progressPercent(uint32_t bytes);

// Runs n bytes through ExtractOutput.crc, the current entry's CRC-32 register.
void crcUpdate(const uint8_t* bytes, uint32_t n);

// Memory mode around one inflateStream: input from a block in memory, output
// into the caller's buffer, which must hold the whole inflated output. With a
// capacity (a whole number of 2048-byte output buffers) the output is bounded:
// a stream that fills the buffer stops with headerCorrupt before it could
// write past it, because memory mode inflates only the program's own data.
// Without one (0) the caller trusts the stream's size.
void beginMemoryMode(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t capacity = 0);
void endMemoryMode();
