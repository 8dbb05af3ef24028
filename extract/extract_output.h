// The output side of an extraction: produced bytes collect in a 2048-byte
// buffer; each full buffer counts towards the meter (looked at once per
// 64 KiB, moved only when its percentage changes), runs through the CRC-32,
// is written to the output file and gives the user one chance to abort. In memory mode the bytes run on through a caller's buffer
// instead and nothing else happens.
#pragma once

#include "base/types.h"

constexpr uint32_t OUTPUT_BUFFER_SIZE = 2048;
constexpr uint32_t PROGRESS_STEP = 65536;

struct ExtractOutputRecord {
    uint8_t buffer[OUTPUT_BUFFER_SIZE];
    // Where the next produced byte is stored.
    uint8_t* cursor;
    // Bytes stored since the last flush, 0..2048.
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

// Empties the full output buffer; producers call it exactly when count reaches 2048.
// An entry whose data makes more bytes than its declared size stops with
// catalogue text CATALOG_BAD_SIZE before any byte beyond that size is written.
void flushOutput();
// After the entry's data: writes the last partial buffer, and stops with
// CATALOG_BAD_SIZE when the data made fewer bytes than the declared size.
void finishOutput();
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
// short write, then one pass of the busy loop; aborts when the user confirmed.
void checkWrite(int32_t result);
// The meter position for a byte count: count * 100 / SfxConfig.totalBytes,
// exact for every 32-bit count and never above 100.
uint32_t progressPercent(uint32_t bytes);

// Memory mode around one inflateStream: input from a block in memory, output
// into the caller's buffer, which must hold the whole inflated output. With a
// capacity (a whole number of 2048-byte output buffers) the output is bounded:
// a stream that fills the buffer stops with headerCorrupt before it could
// write past it, because memory mode inflates only the program's own data.
// Without one (0) the caller trusts the stream's size.
void beginMemoryMode(const uint8_t* input, uint32_t length, uint8_t* output, uint32_t capacity = 0);
void endMemoryMode();
