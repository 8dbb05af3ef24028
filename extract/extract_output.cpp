#include "extract/extract_output.h"

#include "base/bytes.h"
#include "base/crc32.h"
#include "format/sfx_config.h"
#include "platform/dialog_hooks.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/session.h"

static uint8_t writeBlockStorage[WRITE_BLOCK_SIZE];

static void flushToFile(ByteSink& sink) {
    flushOutput(static_cast<ExtractOutputRecord&>(sink));
}

void prepareExtractOutput(ExtractOutputRecord& output, bool overwriteAll, Progress& progress) {
    output.flush = flushToFile;
    output.buffer = writeBlockStorage;
    output.overwriteAll = overwriteAll;
    output.progress = &progress;
    output.file = NO_FILE;
    output.temporary[0] = 0;
    progress = Progress{};
}

uint32_t progressPercent(uint32_t bytes) {
    uint32_t total = SfxConfig.totalBytes;
    // A total of 0, or one smaller than what was produced, reads as complete.
    if (total == 0 || bytes >= total) return 100;
    // bytes * 100 / total without a 64-bit division (which the 32-bit stub
    // would take from a runtime library): add bytes a hundred times, keeping
    // the remainder below total. Since bytes and the remainder are both below
    // total, one subtraction always brings it back, and a carry out of 32 bits
    // only means the sum was above total.
    uint32_t percent = 0, remainder = 0;
    for (int i = 0; i < 100; ++i) {
        uint32_t sum = remainder + bytes;
        if (sum < bytes || sum >= total) {
            sum -= total;
            ++percent;
        }
        remainder = sum;
    }
    return percent;
}

void showProgress(Progress& progress) {
    if (!Session.meterShown) return;
    uint32_t percent = progressPercent(progress.bytesDone);
    if (percent == progress.meterPosition) return;
    progress.meterPosition = percent;
    platformMeterSetPos(percent);
}

void countProgress(Progress& progress, uint32_t count) {
    progress.bytesDone += count;
    if (progress.bytesDone >= progress.lastProgressBytes + PROGRESS_STEP) {
        progress.lastProgressBytes = progress.bytesDone;
        showProgress(progress);
    }
}

// A damaged or hostile entry may decode to any size: a few kilobytes of
// Deflate data can stand for gigabytes. The declared size bounds what is
// written, and a shortfall is reported as plainly as an excess (catalogue
// text CATALOG_BAD_SIZE with the entry's name).
[[noreturn]] static void refuseOutputSize(const ExtractOutputRecord& output) {
    fatalNamed(CATALOG_BAD_SIZE, output.name);
}

// The checked bytes of the write block, which wait for its write.
static uint32_t checkedBytes(const ExtractOutputRecord& output) {
    return uint32_t(output.cursor - output.buffer) - uint32_t(output.count);
}

void resetOutput(ExtractOutputRecord& output) {
    output.cursor = output.buffer;
    output.count = 0;
}

void beginEntryOutput(ExtractOutputRecord& output, uint32_t size, const char* name) {
    output.crc = 0xFFFFFFFFu;
    output.remaining = size;
    output.name = name;
    resetOutput(output);
}

// Writes the write block when every byte in it is checked, and empties it.
// The block is emptied before the write, so that a run stopped by a failed
// write has nothing left to keep.
static void writeBlock(ExtractOutputRecord& output) {
    uint32_t n = checkedBytes(output);
    resetOutput(output);
    if (n) checkWrite(platformWrite(output.file, output.buffer, n), n, output.name);
}

void flushOutput(ExtractOutputRecord& output) {
    uint32_t count = uint32_t(output.count);
    if (count > output.remaining) refuseOutputSize(output);
    output.remaining -= count;
    countProgress(*output.progress, count);
    output.crc = crcUpdateRegister(output.crc, output.cursor - count, count);
    output.count = 0;
    if (output.cursor == output.buffer + WRITE_BLOCK_SIZE) writeBlock(output);
}

void finishOutput(ExtractOutputRecord& output) {
    if (output.count > 0) flushOutput(output);
    writeBlock(output);
    if (output.remaining != 0) refuseOutputSize(output);
}

void checkWrite(int32_t result, uint32_t expected, const char* name) {
    if (result == -1 || uint32_t(result) != expected) fatalNamed(CATALOG_WRITE_ERROR, name);
    if (platformBusyLoop()) raiseAbort(AbortCancelled);
}
