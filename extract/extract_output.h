// The output side of an extraction: produced bytes collect in 2048-byte
// output buffers; each full buffer is checked against the entry's declared
// size, counts towards the meter (looked at once per 64 KiB, moved only when
// its percentage changes) and runs through the CRC-32. The checked buffers
// stand one after another in a 32 KiB write block, which goes to the file in
// one write when it is full and at the end of the entry; after each write the
// user gets one chance to abort. A write costs the same round trip to the
// system whatever its size, so sixteen buffers a write make large files
// several times faster to write. This is the byte sink of an extraction; the
// program's own packed data inflates into a memory sink instead.
#pragma once

#include "base/byte_stream.h"
#include "base/types.h"
#include "extract/progress.h"
#include "platform/platform.h"
#include "runtime/session.h"

constexpr uint32_t WRITE_BLOCK_SIZE = 16 * OUTPUT_BUFFER_SIZE;
constexpr uint32_t PROGRESS_STEP = 65536;

// The sink's cursor stores into the write block, and its flush calls
// flushOutput below. runExtraction prepares the record for its run; this
// file writes its fields but those of the output file, which
// extract/output_files makes, renames and closes. The producer (the
// inflater, the stored copy) moves the cursor and count on as it stores.
struct ExtractOutputRecord : ByteSink {
    // CRC-32 register of the current entry (beginEntryOutput, flushOutput).
    uint32_t crc;
    // Bytes the current entry may still write before it reaches the
    // uncompressed size its header declares (beginEntryOutput, flushOutput).
    uint32_t remaining;
    // The file being written, or NO_FILE (extract/output_files).
    FileHandle file;
    // A taken name is replaced without asking: the run's overwrite rule
    // (prepareExtractOutput).
    bool overwriteAll;
    // The name the refusals of the current entry's output show: its output
    // path (beginEntryOutput).
    const char* name;
    // Where the run reports what it wrote (prepareExtractOutput).
    Progress* progress;
    // The write block (WRITE_BLOCK_SIZE bytes of static storage;
    // prepareExtractOutput): checked output buffers, then the one being
    // filled. The checked bytes that wait for the block's write are those
    // from buffer up to cursor - count (a whole number of output buffers
    // until the entry's end).
    uint8_t* buffer;
    // Temporary names are numbered in the order they are tried (extract/output_files).
    uint32_t temporaryNumber;
    // What the run already knows exists, so as not to ask the system again
    // (extract/output_files, which says why): the drive letter last found
    // valid, or 0; whether the run made knownFolder (or a folder above it);
    // and whether the current entry's name is taken by a file the user
    // agreed to replace.
    char knownDrive;
    bool knownFolderMade;
    bool replacing;
    // The name the file being written has until it is whole and put in
    // place; empty when there is none (extract/output_files).
    char temporary[PATH_CAPACITY];
    // The folder of the last file or folder entry, found or made with every
    // folder above it; empty when there is none (extract/output_files).
    char knownFolder[PATH_CAPACITY];
};

// Sets the record's flush, write block, overwrite rule and progress, with
// no file and nothing counted (progress starts from 0); runExtraction calls
// it first.
void prepareExtractOutput(ExtractOutputRecord& output, bool overwriteAll, Progress& progress);

// Starts an entry's output: size bytes are to come, refused under name; an
// empty write block, the CRC register at its start.
void beginEntryOutput(ExtractOutputRecord& output, uint32_t size, const char* name);
// Takes the full output buffer; producers call it exactly when count reaches
// 2048. An entry whose data makes more bytes than its declared size stops with
// catalogue text CATALOG_BAD_SIZE before any byte beyond that size is written.
// The write block is written when the buffer completes it.
void flushOutput(ExtractOutputRecord& output);
// After the entry's data: takes the last partial buffer, writes what the
// write block holds, and stops with CATALOG_BAD_SIZE when the data made fewer
// bytes than the declared size.
void finishOutput(ExtractOutputRecord& output);
// Empties the write block: nothing stored, nothing counted.
void resetOutput(ExtractOutputRecord& output);
// Counts bytes written towards the progress count and shows the progress at
// most once per 64 KiB of output. Every written byte counts, the last partial
// buffer of an entry too: an archive of many small files would otherwise
// leave the meter at 0 until the end of the run.
void countProgress(Progress& progress, uint32_t count);
// Moves the shown meter to the percentage of progress.bytesDone when that
// differs from where it stands (progress.meterPosition): every move repaints
// it. Nothing moves while the dialog shows no meter (Session.meterShown).
void showProgress(Progress& progress);
// The check after every write of output bytes: catalogue text 35 with name on
// a failed or short write of the expected count, then one pass of the busy
// loop; aborts when the user confirmed.
void checkWrite(int32_t result, uint32_t expected, const char* name);
// The meter position for a byte count: count * 100 / SfxConfig.totalBytes,
// exact for every 32-bit count and never above 100.
uint32_t progressPercent(uint32_t bytes);
