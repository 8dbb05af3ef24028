// Fuzzes the inflater between memory streams on arbitrary bytes. Every input
// must end (the filler limit stops a stream that runs on past its data), stay
// within the output bound, allocate nothing, and leave the next stream
// unharmed; where zlib's raw inflate accepts the bytes as a whole stream, the
// inflater must accept them too, produce the same output and report the same
// input used (what it took less what it read ahead), and where zlib
// finds a distance too far back, the inflater must refuse the stream as well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "inflate/inflate.h"
#include "inflate/memory_stream.h"
#include "platform/host/host_platform.h"
#include "runtime/abort.h"
#include "tests/session_reset.h"
#include "tests/zlib_reference.h"

namespace {

// Inputs are cut here so that the output bound stays a few megabytes.
constexpr size_t INPUT_LIMIT = 8192;
// One input bit can stand for at most 129 output bytes (a 1-bit length code
// for 258 bytes and a 1-bit distance code); the margin covers the filler bits
// a damaged stream may consume before it is stopped.
constexpr size_t OUTPUT_PER_INPUT_BYTE = 8 * 129;
constexpr size_t OUTPUT_MARGIN = 65536;
constexpr size_t OUTPUT_LIMIT = INPUT_LIMIT * OUTPUT_PER_INPUT_BYTE + OUTPUT_MARGIN;

void fail(const char* what) {
    fprintf(stderr, "inflate_fuzz: %s\n", what);
    abort();
}

// zlib's output goes to one buffer for all runs: zero-filling a fresh one each
// time would cost more than the inflating.
std::vector<uint8_t> zlibOutput(OUTPUT_LIMIT);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INPUT_LIMIT) size = INPUT_LIMIT;
    size_t capacity = size * OUTPUT_PER_INPUT_BYTE + OUTPUT_MARGIN;
    // The output takes the last capacity bytes of one block allocated for all
    // runs: AddressSanitizer reports any write beyond its end.
    static uint8_t* const block = new uint8_t[OUTPUT_LIMIT];
    uint8_t* const output = block + (OUTPUT_LIMIT - capacity);

    resetSession();
    AbortFrame frame;
    if (ARM_ABORT_FRAME(frame) != 0) fail("an abort was raised");
    ByteSource source = memorySource(data, uint32_t(size));
    MemorySink sink = memorySink(output);
    int32_t result = inflateStream(ProgramInflater, source, sink);
    size_t produced = size_t(sink.cursor - output);
    leaveAbortFrame(&frame);
    uint8_t unused[INFLATE_UNUSED_INPUT_MAX];
    size_t unusedCount = result == INFLATE_OK ? inflateUnusedInput(ProgramInflater, unused) : 0;
    size_t consumed = size_t(source.cursor - data) - unusedCount;

    if (produced > capacity) fail("output beyond its bound");
    if (hostPlatform.liveAllocations != 0) fail("the decoder allocated");
    if (unusedCount && memcmp(unused, data + consumed, unusedCount) != 0) fail("unused input is not the input");
    if (result < INFLATE_OK || result > INFLATE_ERR_FORMAT) fail("unknown result");

    ZlibInflated zlib = zlibInflateInto(data, size, zlibOutput.data(), zlibOutput.size());
    if (zlib.tooFarBack && result != INFLATE_ERR_DATA) fail("a distance too far back is not a data error");
    if (zlib.ok) {
        if (result != INFLATE_OK) fail("zlib accepts a stream the inflater refuses");
        if (zlib.produced != produced || memcmp(zlibOutput.data(), output, produced) != 0)
            fail("output differs from zlib's");
        if (zlib.consumed != consumed) fail("the input used differs from zlib's");
    }
    return 0;
}
