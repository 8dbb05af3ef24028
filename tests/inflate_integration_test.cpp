// The inflater in the program's own uses: the resource block at start-up, and
// aborts (a failed write, the user's abort) that pass through a block.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "container/resource_block.h"
#include "extract/extract_output.h"
#include "inflate/inflate.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "tests/inflate_support.h"
#include "tests/test_support.h"
#include "tests/zlib_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The catalogue's texts as its source file writes them (C escapes undone).
std::map<uint32_t, std::string> readCatalogSource() {
    std::ifstream in(std::string(TOLVAR_SOURCE_DIR) + "/runtime/catalog/messages.txt");
    std::map<uint32_t, std::string> texts;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t quote = line.find('"');
        uint32_t index = uint32_t(std::stoul(line.substr(0, quote)));
        std::string text;
        for (size_t i = quote + 1; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\') {
                char c = line[++i];
                text += c == 'n' ? '\n' : c;
            } else {
                text += line[i];
            }
        }
        texts[index] = text;
    }
    return texts;
}

TEST(InflateResourceBlock, CatalogueTextsReadBackExactly) {
    std::map<uint32_t, std::string> source = readCatalogSource();
    ASSERT_EQ(source.size(), 52u);
    ASSERT_EQ(runGuarded([] { loadResourceBlock(); }), 0);
    ASSERT_NE(Session.resourceBlock, nullptr);
    for (const auto& [index, text] : source) EXPECT_EQ(std::string(catalogText(index)), text) << "text " << index;
    EXPECT_STREQ(catalogText(CATALOG_INVALID_HEADER), "Invalid ZIP header.  Possible cause: file transfer error.");
    EXPECT_STREQ(catalogText(CATALOG_BAD_CRC), "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible "
                                               "cause: file transfer error.");
    EXPECT_TRUE(hostPlatform.boxes.empty());
    platformFree(Session.resourceBlock);
    Session.resourceBlock = nullptr;
    EXPECT_EQ(hostPlatform.liveAllocations, 0u) << "the block is the only allocation";
}

// The write-error message comes from the catalogue.
class InflateAborts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(runGuarded([] { loadResourceBlock(); }), 0); }
    void TearDown() override {
        platformFree(Session.resourceBlock);
        Session.resourceBlock = nullptr;
    }
    // Allocations other than the resource block's: the decoder makes none.
    static uint32_t othersLive() { return hostPlatform.liveAllocations - 1; }
};

TEST_F(InflateAborts, AWriteErrorDuringAFlushAbortsAndTheNextStreamDecodes) {
    Bytes data = textData(200000, 21);
    Bytes packed = zlibDeflate(data, 6);
    hostPlatform.failWritesAfterBytes = 50000;
    InflateRun run = inflateThroughFiles(packed);
    EXPECT_EQ(run.abort, 4);
    EXPECT_EQ(othersLive(), 0u);
    ASSERT_EQ(hostPlatform.boxes.size(), 1u);
    EXPECT_NE(hostPlatform.boxes[0].text.find("Error writing"), std::string::npos) << hostPlatform.boxes[0].text;
    // The stream after it decodes normally.
    hostPlatform.failWritesAfterBytes = 0;
    InflateRun next = inflateThroughFiles(packed);
    EXPECT_EQ(next.result, INFLATE_OK);
    EXPECT_TRUE(next.output == data);
}

TEST_F(InflateAborts, TheUsersAbortInTheBusyLoopStopsAtAWrite) {
    Bytes data = textData(100000, 22);
    hostPlatform.abortAfterPasses = 2;
    InflateRun run = inflateThroughFiles(zlibDeflate(data, 9));
    EXPECT_EQ(run.abort, 1);
    // Two 32 KiB writes reached the file; the third block was being filled.
    EXPECT_EQ(run.output.size() - size_t(InflateOutput.cursor - InflateOutput.buffer), 2u * WRITE_BLOCK_SIZE);
    EXPECT_EQ(othersLive(), 0u);
}

TEST_F(InflateAborts, TheDecoderAllocatesNothing) {
    // A fixed block and a dynamic block decode with every allocation failing:
    // the tables are the record's own.
    BitWriter w;
    w.bits(0, 1);
    w.bits(1, 2);
    w.fixedLiteral('f');
    w.fixedLiteral(256);
    std::vector<uint32_t> literal(258, 0);
    literal['a'] = literal['b'] = literal[256] = literal[257] = 2;
    DynamicCodes codes = writeDynamicHeader(w, true, literal, {1});
    w.code(codes.literalCodes['a'], 2);
    w.code(codes.literalCodes[257], 2); // length 3
    w.code(0, 1);                        // distance 1
    w.code(codes.literalCodes[256], 2);
    hostPlatform.allocationsBeforeFailure = 0;
    InflateRun run = inflateInMemory(w.finish(), 8192);
    hostPlatform.allocationsBeforeFailure = -1;
    EXPECT_EQ(run.abort, 0);
    EXPECT_EQ(run.result, INFLATE_OK);
    EXPECT_EQ(run.output, (Bytes{'f', 'a', 'a', 'a', 'a'}));
    EXPECT_TRUE(hostPlatform.boxes.empty());
}

} // namespace
