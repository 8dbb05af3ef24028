// The container open sequence and the resource block it loads, with the
// program's own inflater.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

#include "base/bytes.h"
#include "container/open_container.h"
#include "container/resource_block.h"
#include "extract/signatures.h"
#include "format/sfx_config.h"
#include "inflate/inflate.h"
#include "inflate/memory_stream.h"
#include "platform/host/host_platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "tests/container_fixtures.h"
#include "tests/test_support.h"
#include "tests/zlib_reference.h"

namespace {

constexpr char EXPECTED_DAMAGED[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   "
    "If you downloaded this file, try downloading again.";

using ResourceBlockTest = ContainerTest;

TEST_F(ResourceBlockTest, InflatesTheBlockAsZlibDoesAndKeepsTheGuards) {
    ASSERT_EQ(runGuarded([] { loadResourceBlock(); }), 0);
    ASSERT_NE(Session.resourceBlock, nullptr);
    std::vector<uint8_t> expected = zlibInflate(RESOURCE_PACKED, RESOURCE_PACKED_SIZE);
    ASSERT_EQ(expected.size(), RESOURCE_INFLATED_SIZE);
    expected.resize(RESOURCE_BLOCK_SIZE, 0);
    expected[RESOURCE_GUARD_OFFSET] = 0xDE;
    expected[RESOURCE_GUARD_OFFSET + 1] = 0xAD;
    EXPECT_EQ(
        std::vector<uint8_t>(Session.resourceBlock, Session.resourceBlock + RESOURCE_BLOCK_SIZE),
        expected);
    EXPECT_EQ(readU32(reinterpret_cast<const uint8_t*>(catalogText(CATALOG_MAIN_DIALOG))),
              0x90C800C4u);
    EXPECT_STREQ(catalogText(CATALOG_DAMAGED), EXPECTED_DAMAGED);
    EXPECT_TRUE(hostPlatform.boxes.empty());
}

TEST_F(ResourceBlockTest, NoMemoryForTheBlockIsAHeaderCorruption) {
    hostPlatform.allocationsBeforeFailure = 0;
    expectHeaderCorrupt(runGuarded([] { loadResourceBlock(); }));
    EXPECT_EQ(Session.resourceBlock, nullptr);
}

TEST_F(ResourceBlockTest, TheMemorySinkNeverWritesPastItsBufferAndSaysWhenTheOutputDidNotFit) {
    struct Case {
        uint32_t inflatedSize;
        bool fits;
    };
    const Case cases[] = {{100, true},
                          {RESOURCE_BLOCK_SIZE - 1, true},
                          {RESOURCE_BLOCK_SIZE, false},
                          {RESOURCE_BLOCK_SIZE + 1, false},
                          {100000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inflatedSize);
        prepareHostSession();
        std::vector<uint8_t> data(c.inflatedSize);
        for (uint32_t i = 0; i < c.inflatedSize; ++i)
            data[i] = uint8_t(i * 31 / 7);
        std::vector<uint8_t> packed = zlibDeflate(data);
        // Exactly the block's size on the heap, so that the sanitizers see any
        // byte written past it.
        std::unique_ptr<uint8_t[]> block(new uint8_t[RESOURCE_BLOCK_SIZE]());
        ByteSource source = memorySource(packed.data(), uint32_t(packed.size()));
        MemorySink sink = memorySink(block.get(), RESOURCE_BLOCK_SIZE);
        EXPECT_EQ(runGuarded([&] { EXPECT_EQ(inflateStream(ProgramInflater, source, sink), INFLATE_OK); }), 0);
        EXPECT_EQ(sink.overflowed, !c.fits);
        if (c.fits) {
            EXPECT_TRUE(std::equal(data.begin(), data.end(), block.get()));
        }
        EXPECT_TRUE(hostPlatform.boxes.empty());
    }
}

// ---- openContainer ------------------------------------------------------

constexpr uint32_t HEADER_TEXT_OFFSET = StubImage::STUB_SIZE;

// As the session opens the container: its settings decoded first.
int32_t openDecoded() {
    return runGuarded([] {
        decodeSettings(Settings, SfxConfig.flags);
        openContainer(Settings);
    });
}

// A configured self-extractor: the stub, the header text and a one-entry
// archive with its central directory and end record.
struct ContainerFile {
    StubImage image;
    SfxConfigRecord config = {};
    uint32_t endRecord = 0;

    ContainerFile() {
        const std::string headerText[] = {"C:\\Out", "Made for a test", "", "", "-info text"};
        for (const std::string& s : headerText) {
            image.bytes.insert(image.bytes.end(), s.begin(), s.end());
            image.bytes.push_back(0);
        }
        uint32_t archive = uint32_t(image.bytes.size());
        const std::string name = "a.txt", data = "hello";
        uint32_t crc = 0x3610A686; // CRC-32 of "hello"
        auto u16 = [&](uint32_t v) {
            image.bytes.insert(image.bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
        };
        auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
        auto text = [&](const std::string& s) {
            image.bytes.insert(image.bytes.end(), s.begin(), s.end());
        };
        u32(ZIP_SIG_LOCAL), u16(10), u16(0), u16(0), u16(0), u16(0x21), u32(crc), u32(5), u32(5),
            u16(5), u16(0);
        text(name), text(data);
        uint32_t central = uint32_t(image.bytes.size());
        u32(ZIP_SIG_CENTRAL), u16(20), u16(10), u16(0), u16(0), u16(0), u16(0x21), u32(crc), u32(5),
            u32(5), u16(5);
        u16(0), u16(0), u16(0), u16(0), u32(0), u32(archive);
        text(name);
        endRecord = uint32_t(image.bytes.size());
        u32(ZIP_SIG_END), u16(0), u16(0), u16(1), u16(1), u32(endRecord - central), u32(central),
            u16(0);

        config = SfxConfig;
        config.archiveOffset = archive;
        config.headerTextOffset = HEADER_TEXT_OFFSET;
        config.endRecordOffset = endRecord;
        config.flags = SFX_FLAG_CRC_SKIP_HEADERS;
        config.complete = 0xFFFF;
        config.entryPoint = StubImage::ENTRY_POINT;
    }

    // What a builder does last: patch the block into the stub and store its CRC.
    void seal() {
        config.stubCrc = 0;
        copyBytes(image.bytes.data() + StubImage::CONFIG_OFFSET, &config, SFX_CONFIG_SIZE);
        uint32_t start = config.flags & SFX_FLAG_CRC_SKIP_HEADERS ? StubImage::PE_OFFSET + 248 : 0;
        config.stubCrc = image.crcOf(start, config.archiveOffset);
        image.putU32(StubImage::CONFIG_OFFSET + 8, config.stubCrc);
    }
};

enum class Outcome { Usable, HeaderCorrupt, Damaged };

struct OpenCase {
    const char* name;
    std::function<void(ContainerFile&)> build;  // before sealing
    std::function<void(ContainerFile&)> change; // after sealing
    Outcome outcome;
    bool readAsSet = false; // usable, and read as the first disk of a spanned set
};

void none(ContainerFile&) {}

class OpenContainerTest : public ContainerTest {
  protected:
    // Writes the file as the program on drive A:, whose disk is disk 1 of a
    // set; a spanned stub reads its own piece from there.
    void placeOnDiskOne(const ContainerFile& file) {
        folder.write("SFX.EXE", file.image.bytes);
        hostPlatform.drives[0] = folder.path();
        hostPlatform.labels[0] = "PKBACK# 001";
        copyText(Session.sfxPath, "A:\\SFX.EXE", PATH_CAPACITY);
    }
};

TEST_F(OpenContainerTest, TrustsOnlyAnIntactContainer) {
    const OpenCase cases[] = {
        {"intact", none, none, Outcome::Usable},
        {"intact, CRC from offset 0", [](ContainerFile& f) { f.config.flags = 0; }, none,
         Outcome::Usable},
        {"a changed stub byte", none, [](ContainerFile& f) { f.image.bytes[0x390] ^= 1; },
         Outcome::HeaderCorrupt},
        {"a changed header-text byte", none,
         [](ContainerFile& f) { f.image.bytes[HEADER_TEXT_OFFSET + 2] ^= 1; },
         Outcome::HeaderCorrupt},
        {"a changed archive byte is not the stub's concern", none,
         [](ContainerFile& f) { f.image.bytes[f.config.archiveOffset + 30] ^= 1; },
         Outcome::Usable},
        {"no stub CRC: damage is not noticed", none,
         [](ContainerFile& f) {
             f.config.stubCrc = 0;
             f.image.bytes[0x390] ^= 1;
         },
         Outcome::Usable},
        {"end record one byte after", none, [](ContainerFile& f) { f.config.endRecordOffset += 1; },
         Outcome::Damaged},
        {"end record one byte before", none,
         [](ContainerFile& f) { f.config.endRecordOffset -= 1; }, Outcome::Damaged},
        {"end record cut off", none,
         [](ContainerFile& f) { f.image.bytes.resize(f.endRecord + 3); }, Outcome::Damaged},
        {"end record beyond the seek range", none,
         [](ContainerFile& f) { f.config.endRecordOffset = 0x80000000u; }, Outcome::Damaged},
        {"end record offset 0: no check", none,
         [](ContainerFile& f) {
             f.config.endRecordOffset = 0;
             f.image.bytes.resize(f.endRecord);
         },
         Outcome::Usable},
        // Disk 1 of a set holds no end record: none is looked for.
        {"spanned: no end-record check",
         [](ContainerFile& f) { f.config.flags |= SFX_FLAG_SPANNED; },
         [](ContainerFile& f) {
             f.config.endRecordOffset += 1;
             f.image.bytes.resize(f.endRecord);
         },
         Outcome::Usable, true},
        // A file that holds its whole archive is one archive, whatever the
        // flag says, and its end record is checked.
        {"spanned flag on a whole archive: read as one", [](ContainerFile& f) { f.config.flags |= SFX_FLAG_SPANNED; },
         none, Outcome::Usable},
        {"spanned flag on a whole archive: its end record checked",
         [](ContainerFile& f) { f.config.flags |= SFX_FLAG_SPANNED; },
         [](ContainerFile& f) { f.config.endRecordOffset += 1; }, Outcome::Damaged},
        // Readers take the last end record of the file's last 65,557 bytes.
        {"a second end record after the archive", none,
         [](ContainerFile& f) {
             const uint8_t end[] = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
             f.image.bytes.insert(f.image.bytes.end(), end, end + sizeof end);
         },
         Outcome::Damaged},
        {"the end record out of the readers' reach", none,
         [](ContainerFile& f) { f.image.bytes.resize(f.image.bytes.size() + 65536, 0); }, Outcome::Damaged},
        {"an unterminated header text", nullptr, none, Outcome::HeaderCorrupt},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        prepareHostSession();
        ContainerFile file;
        if (c.build) {
            c.build(file);
        } else {
            // The fifth string loses its terminator: the archive starts one byte early.
            file.config.archiveOffset -= 1;
        }
        file.seal();
        c.change(file);
        SfxConfig = file.config;
        placeOnDiskOne(file);

        int32_t code = openDecoded();
        switch (c.outcome) {
        case Outcome::Usable:
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(hostPlatform.boxes.empty());
            EXPECT_NE(Session.archiveFile, NO_FILE);
            ASSERT_NE(Session.resourceBlock, nullptr);
            EXPECT_STREQ(catalogText(CATALOG_AUTO), "AUTO");
            EXPECT_STREQ(Settings.header.folder, "C:\\Out");
            EXPECT_STREQ(Settings.header.banner, "Made for a test");
            EXPECT_STREQ(Settings.header.infoText, "-info text");
            EXPECT_EQ(Settings.spanned, c.readAsSet);
            break;
        case Outcome::HeaderCorrupt:
            expectHeaderCorrupt(code);
            break;
        case Outcome::Damaged:
            // Tested after the catalogue is loaded: its text 39, not the fixed text.
            expectFatal(code, EXPECTED_DAMAGED);
            break;
        }
        closeArchiveFile();
        if (Session.resourceBlock) releaseCatalog();
        EXPECT_EQ(hostPlatform.liveAllocations, 0u);
    }
}

TEST_F(OpenContainerTest, CompletesTheSignaturesAndSetsTheSpanFlags) {
    ContainerFile file;
    file.config.flags |= SFX_FLAG_SPANNED | SFX_FLAG_SPAN_EXE;
    file.seal();
    file.image.bytes.resize(file.endRecord); // disk 1 of a set
    SfxConfig = file.config;
    placeOnDiskOne(file);
    ASSERT_EQ(openDecoded(), 0);
    EXPECT_TRUE(hostPlatform.boxes.empty()) << "disk 1 is in the drive: no question";
    EXPECT_TRUE(Settings.spanned);
    EXPECT_TRUE(Settings.spanPieceIsExe);
    // In the order of the table's rows (ZipSignature).
    const std::string expected[SIGNATURE_COUNT] = {"PK\x03\x04", "PK\x01\x02", "PK\x05\x06",
                                                   "PK\x07\x08", "PK00",         "PK\x06\x07"};
    for (uint32_t i = 0; i < SIGNATURE_COUNT; ++i)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ZIP_SIGNATURES[i]), 4), expected[i]) << i;
}

TEST_F(OpenContainerTest, AMissingOwnFileOrNoMemoryIsAHeaderCorruption) {
    for (int allocations : {-1, 0, 1}) {
        SCOPED_TRACE(allocations);
        prepareHostSession();
        ContainerFile file;
        file.seal();
        SfxConfig = file.config;
        std::string path = allocations == -1 ? folder.path() + "/missing.exe"
                                             : folder.write("sfx.exe", file.image.bytes);
        copyText(Session.sfxPath, path.c_str(), PATH_CAPACITY);
        // 0: the CRC block cannot be allocated; 1: the resource block cannot.
        hostPlatform.allocationsBeforeFailure = allocations;
        expectHeaderCorrupt(openDecoded());
        EXPECT_EQ(Session.resourceBlock, nullptr);
        closeArchiveFile();
        EXPECT_EQ(hostPlatform.liveAllocations, 0u);
    }
}

} // namespace
