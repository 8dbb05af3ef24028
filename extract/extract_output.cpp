#include "extract/extract_output.h"

#include "base/bytes.h"
#include "base/crc32.h"
#include "extract/archive_input.h"
#include "format/sfx_config.h"
#include "platform/dialog_hooks.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/session.h"

static uint8_t writeBlockStorage[WRITE_BLOCK_SIZE];

static void flushToFile(ByteSink&) { flushOutput(); }

// Zero-filled until prepareExtractOutput: the stub holds no initialised
// writable data (see platform/win32/stub-i686.ld).
ExtractOutputRecord ExtractOutput;

void prepareExtractOutput() {
    ExtractOutput.flush = flushToFile;
    ExtractOutput.buffer = writeBlockStorage;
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

void crcUpdate(const uint8_t* bytes, uint32_t n) {
    ExtractOutput.crc = crcUpdateRegister(ExtractOutput.crc, bytes, n);
}

void showProgress() {
    if (!Session.meterShown) return;
    uint32_t percent = progressPercent(Session.bytesDone);
    if (percent == Session.meterPosition) return;
    Session.meterPosition = percent;
    platformMeterSetPos(percent);
}

void countProgress(uint32_t count) {
    Session.bytesDone += count;
    if (Session.bytesDone >= Session.lastProgressBytes + PROGRESS_STEP) {
        Session.lastProgressBytes = Session.bytesDone;
        showProgress();
    }
}

// A damaged or hostile entry may decode to any size: a few kilobytes of
// Deflate data can stand for gigabytes. The declared size bounds what is
// written, and a shortfall is reported as plainly as an excess (catalogue
// text CATALOG_BAD_SIZE with the entry's name).
[[noreturn]] static void refuseOutputSize() {
    fatalNamed(CATALOG_BAD_SIZE, ExtractOutput.name);
}

// The checked bytes of the write block, which wait for its write.
static uint32_t checkedBytes() {
    return uint32_t(ExtractOutput.cursor - ExtractOutput.buffer) - uint32_t(ExtractOutput.count);
}

void resetOutput() {
    ExtractOutput.cursor = ExtractOutput.buffer;
    ExtractOutput.count = 0;
}

// Writes the write block when every byte in it is checked, and empties it.
// The block is emptied before the write, so that a run stopped by a failed
// write has nothing left to keep.
static void writeBlock() {
    uint32_t n = checkedBytes();
    resetOutput();
    if (n) checkWrite(platformWrite(Session.outputFile, ExtractOutput.buffer, n), n);
}

void flushOutput() {
    // A stream decoded only to find its end has no file to go to.
    if (Session.outputFile == NO_FILE) {
        resetOutput();
        return;
    }
    uint32_t count = uint32_t(ExtractOutput.count);
    if (count > ExtractOutput.remaining) refuseOutputSize();
    ExtractOutput.remaining -= count;
    countProgress(count);
    crcUpdate(ExtractOutput.cursor - count, count);
    ExtractOutput.count = 0;
    if (ExtractOutput.cursor == ExtractOutput.buffer + WRITE_BLOCK_SIZE) writeBlock();
}

void finishOutput() {
    if (ExtractOutput.count > 0) flushOutput();
    writeBlock();
    if (ExtractOutput.remaining != 0) refuseOutputSize();
}

void checkWrite(int32_t result, uint32_t expected) {
    if (result == -1 || uint32_t(result) != expected) {
        fatalNamed(CATALOG_WRITE_ERROR, ExtractOutput.name);
    }
    if (platformBusyLoop()) raiseAbort(AbortCancelled);
}
