// The inflater against zlib, the window's hand-over to the extraction's sink, the end
// of the data, and the state from one stream to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>
#include <zlib.h>

#include "extract/archive_input.h"
#include "extract/extract_output.h"
#include "inflate/inflate.h"
#include "inflate/memory_stream.h"
#include "platform/host/host_platform.h"
#include "tests/inflate_support.h"
#include "tests/test_support.h"
#include "tests/zlib_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t zlibCrc(const Bytes& b) { return uint32_t(crc32(0, b.data(), uInt(b.size()))); }

TEST(InflateRoundTrip, AgreesWithZlibOverDataKindsLevelsAndStrategies) {
    struct Kind {
        const char* name;
        Bytes (*make)(size_t, uint32_t);
    } kinds[] = {{"text", textData}, {"binary", binaryData}, {"random", randomData}, {"runs", runData}};
    const size_t sizes[] = {0, 1, 2, 100, 32767, 32768, 32769, 70001};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    uint32_t seed = 1;
    for (const Kind& kind : kinds) {
        for (size_t size : sizes) {
            Bytes data = kind.make(size, seed++);
            for (int level = 0; level <= 9; ++level) {
                for (int strategy : strategies) {
                    if (level == 0 && strategy != Z_DEFAULT_STRATEGY) continue;
                    SCOPED_TRACE(testing::Message() << kind.name << " size " << size << " level " << level
                                                    << " strategy " << strategy);
                    Bytes packed = zlibDeflate(data, level, strategy);
                    InflateRun run = inflateInMemory(packed, size + 1);
                    ASSERT_EQ(run.result, INFLATE_OK);
                    ASSERT_EQ(run.output.size(), data.size());
                    ASSERT_EQ(zlibCrc(run.output), zlibCrc(data));
                }
            }
        }
    }
}

TEST(InflateRoundTrip, LargeStreamsInFileModeMatchZlibsOutputAndCrc) {
    struct Case {
        const char* name;
        Bytes data;
        int level;
    } cases[] = {
        {"text 3 MiB", textData(3 << 20, 7), 6},
        {"binary 2 MiB", binaryData(2 << 20, 8), 9},
        {"random 1 MiB stored", randomData(1 << 20, 9), 0},
        {"runs 4 MiB", runData(4 << 20, 10), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed = zlibDeflate(c.data, c.level);
        bool zlibOk = false;
        Bytes reference = zlibInflate(packed, &zlibOk);
        ASSERT_TRUE(zlibOk);
        InflateRun run = inflateThroughFiles(packed);
        ASSERT_EQ(run.abort, 0);
        ASSERT_EQ(run.result, INFLATE_OK);
        ASSERT_EQ(run.output.size(), reference.size());
        EXPECT_TRUE(run.output == reference);
        // The CRC that flushOutput kept covers every byte written to the file.
        size_t written = run.output.size() - size_t(InflateOutput.count);
        EXPECT_EQ(~InflateOutput.crc, uint32_t(crc32(0, reference.data(), uInt(written))));
    }
}

TEST(InflateRoundTrip, ChunkedInputInFileModeAcrossBlockTypes) {
    // The reader hands out 2048-byte chunks: every block type must cross chunk
    // ends, where the decoder goes from 8-byte loads to single bytes and back.
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    uint32_t seed = 100;
    for (int level : {0, 1, 6, 9}) {
        for (int strategy : strategies) {
            if (level == 0 && strategy != Z_DEFAULT_STRATEGY) continue;
            for (auto make : {textData, binaryData, randomData, runData}) {
                Bytes data = make(50000 + seed * 37, seed);
                ++seed;
                SCOPED_TRACE(testing::Message() << "level " << level << " strategy " << strategy << " seed " << seed);
                InflateRun run = inflateThroughFiles(zlibDeflate(data, level, strategy));
                ASSERT_EQ(run.result, INFLATE_OK);
                ASSERT_TRUE(run.output == data);
            }
        }
    }
}

// Records, at every write of the output buffer, where the window stood.
TEST(InflateWindow, OutputReachesTheFileInWholeWriteBlocks) {
    // The sink writes a 32 KiB block the moment its sixteenth buffer fills,
    // however the window hands its bytes on; the rest waits for the caller.
    struct Case {
        const char* name;
        size_t size;
        uint32_t writes;       // 32 KiB writes during the stream
        int32_t tail;          // bytes of the last, partial output buffer
    } cases[] = {
        {"32767 bytes", 32767, 0, 2047},
        {"32768 bytes", 32768, 1, 0},
        {"32769 bytes", 32769, 1, 1},
        {"65536 bytes", 65536, 2, 0},
        {"200000 bytes, past several slides of the window", 200000, 6, 200000 % 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = textData(c.size, 3);
        hostPlatform.busyLoopPasses = 0;
        InflateRun run = inflateThroughFiles(zlibDeflate(data, 6));
        ASSERT_EQ(run.result, INFLATE_OK);
        EXPECT_EQ(run.output, data);
        EXPECT_EQ(hostPlatform.busyLoopPasses, c.writes);
        EXPECT_EQ(InflateOutput.count, c.tail);
    }
}

TEST(InflateWindow, AWindowGoesOutIn17PiecesWhenTheBufferIsNotEmpty) {
    // The output buffer already holds 100 bytes of an earlier producer: the
    // window's pieces fill it to exactly 2048 each time.
    Bytes data = randomData(32768, 4);
    Bytes packed = zlibDeflate(data, 0);
    Bytes output(40000);
    ByteSource source = memorySource(packed.data(), uint32_t(packed.size()));
    MemorySink sink = memorySink(output.data());
    sink.cursor += 100;
    sink.count = 100;
    int32_t result = -1;
    runGuarded([&] { result = inflateStream(ProgramInflater, source, sink); });
    EXPECT_EQ(result, INFLATE_OK);
    EXPECT_EQ(sink.count, int32_t((100 + 32768) % 2048));
    EXPECT_EQ(sink.cursor, output.data() + 100 + 32768);
    EXPECT_TRUE(Bytes(output.begin() + 100, output.begin() + 100 + 32768) == data);
}

TEST(InflateWindow, AnErrorDropsTheBytesNotYetHandedOn) {
    // Stored blocks of n bytes in all, then a reserved block type. The window
    // hands its bytes on when the newest history moves down (once more than
    // 130814 bytes are in it) and at the end of a good stream: what reached
    // the file is the stream's beginning.
    for (size_t n : {size_t(100), size_t(40000), size_t(130814), size_t(140000)}) {
        SCOPED_TRACE(n);
        Bytes data = randomData(n, 5);
        Bytes packed;
        for (size_t at = 0; at < n; at += 65535) {
            size_t length = std::min<size_t>(65535, n - at);
            packed.insert(packed.end(), {0x00, uint8_t(length), uint8_t(length >> 8), uint8_t(~length),
                                         uint8_t(~length >> 8)});
            packed.insert(packed.end(), data.begin() + long(at), data.begin() + long(at + length));
        }
        packed.push_back(0x07);
        InflateRun run = inflateThroughFiles(packed);
        EXPECT_EQ(run.result, INFLATE_ERR_FORMAT);
        if (n <= 130814) {
            EXPECT_TRUE(run.output.empty());
        } else {
            EXPECT_GE(run.output.size(), size_t(130815));
        }
        EXPECT_TRUE(Bytes(data.begin(), data.begin() + long(run.output.size())) == run.output);
    }
}

TEST(Inflater, NextStreamAfterAFailedOneStartsClean) {
    // A stream that fails in the middle of a dynamic block with bits pending,
    // then a good one: the bit buffer and the window position start afresh.
    Bytes text = textData(5000, 6);
    BitWriter w;
    w.bits(0, 1);
    w.bits(1, 2);
    for (int i = 0; i < 40; ++i) w.fixedLiteral('z');
    w.fixedLiteral(256);
    w.bits(0, 1);
    w.bits(2, 2);
    w.bits(31, 5); // 288 literal/length codes: invalid, with bits still pending
    w.bits(0x1F, 5);
    InflateRun failed = inflateInMemory(w.finish(), 1 << 20);
    EXPECT_EQ(failed.result, INFLATE_ERR_DATA);
    EXPECT_TRUE(failed.output.empty());
    for (int round = 0; round < 2; ++round) {
        InflateRun good = inflateInMemory(zlibDeflate(text, 6), text.size());
        EXPECT_EQ(good.result, INFLATE_OK);
        EXPECT_EQ(good.output, text);
    }
}

TEST(InflateEndOfData, FinalLookupMayReadPastTheLastByte) {
    // End-of-block has a 2-bit code in a literal/length code whose root is 9
    // bits wide: for every alignment the final lookup reads filler.
    std::vector<uint32_t> lit(257, 0);
    lit['A'] = 1;
    lit[256] = 2;
    uint32_t filled = 0;
    for (uint32_t s = 0; filled < 128; ++s)
        if (s != 'A') lit[s] = 9, ++filled;
    for (uint32_t count = 0; count < 16; ++count) {
        SCOPED_TRACE(count);
        BitWriter w;
        DynamicCodes codes = writeDynamicHeader(w, true, lit, {0});
        for (uint32_t i = 0; i < count; ++i) w.code(codes.literalCodes['A'], 1);
        w.code(codes.literalCodes[256], 2);
        Bytes packed = w.finish();
        InflateRun run = inflateInMemory(packed, 64);
        EXPECT_EQ(run.result, INFLATE_OK);
        EXPECT_EQ(run.output, Bytes(count, 'A'));
        InflateRun viaFile = inflateThroughFiles(packed);
        EXPECT_EQ(viaFile.result, INFLATE_OK);
        EXPECT_EQ(viaFile.output, Bytes(count, 'A'));
    }
}

TEST(InflateEndOfData, DecodingThatRunsOnOverFillerStops) {
    // 0x62: a fixed block, not final, whose bits and the repeated byte after
    // it decode as literal 2 for ever; 0x02: empty fixed blocks for ever.
    for (Bytes packed : {Bytes{0x62}, Bytes{0x02}, Bytes{0x62, 0x62, 0x62, 0x62, 0x62, 0x62}}) {
        InflateRun run = inflateInMemory(packed, 1 << 20);
        EXPECT_EQ(run.result, INFLATE_ERR_DATA);
        EXPECT_TRUE(run.output.empty());
        InflateRun viaFile = inflateThroughFiles(packed);
        EXPECT_EQ(viaFile.result, INFLATE_ERR_DATA);
    }
}

TEST(InflateEndOfData, EveryTruncationOfAStreamEnds) {
    Bytes text = textData(20000, 11);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        Bytes packed = zlibDeflate(text, 9, strategy);
        for (size_t cut = 0; cut < packed.size(); cut += 7) {
            Bytes part(packed.begin(), packed.begin() + long(cut));
            InflateRun run = inflateInMemory(part, 1 << 20);
            // Whatever the result, it ended, and whatever came out is the
            // stream's beginning as far as full windows go.
            ASSERT_LE(run.output.size(), text.size() + 4096);
        }
    }
}

TEST(InflateMemory, OutputRunsOnThroughTheCallersBuffer) {
    // Memory streams: input from a block, output through the caller's buffer
    // past every 2048-byte mark, nothing left allocated.
    Bytes data = textData(5000, 12);
    Bytes packed = zlibDeflate(data, 9);
    InflateRun run = inflateInMemory(packed, data.size());
    EXPECT_EQ(run.result, INFLATE_OK);
    EXPECT_EQ(run.output, data);
    EXPECT_EQ(hostPlatform.liveAllocations, 0u);
}

} // namespace
