// The stub's checks of its own file: the stub CRC and the entry point.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/bytes.h"
#include "container/stub_check.h"
#include "format/sfx_config.h"
#include "platform/host/host_platform.h"
#include "runtime/abort.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "tests/container_fixtures.h"
#include "tests/test_support.h"

namespace {

using StubCheckTest = ContainerTest;

constexpr uint32_t SECTION_TABLE = StubImage::PE_OFFSET + 248;
constexpr uint32_t HEADER_TEXT_END = StubImage::STUB_SIZE + 40; // the CRC range of most cases

struct CrcCase {
    const char* name;
    // Changes the file after the builder's CRC was taken, or sets up the case.
    std::function<void(StubImage&)> change;
    uint32_t flags;
    // The stored CRC, computed from the image before the change.
    std::function<uint32_t(const StubImage&)> storedCrc;
    uint32_t length;
    bool passes;
};

uint32_t crcFromStart(const StubImage& s) {
    return s.crcOf(0, HEADER_TEXT_END);
}
uint32_t crcFromSectionTable(const StubImage& s) {
    return s.crcOf(SECTION_TABLE, HEADER_TEXT_END);
}
void noChange(StubImage&) {}
// The optional header's magic of a 64-bit program.
void makePe32Plus(StubImage& s) {
    s.bytes[StubImage::PE_OFFSET + 24] = 0x0B;
    s.bytes[StubImage::PE_OFFSET + 25] = 0x02;
}

TEST_F(StubCheckTest, AcceptsTheBuildersCrcAndRefusesEveryChangeItCovers) {
    const CrcCase cases[] = {
        {"whole stub", noChange, 0, crcFromStart, HEADER_TEXT_END, true},
        {"the stored CRC field counts as zeros",
         [](StubImage& s) { s.putU32(StubImage::CONFIG_OFFSET + 8, 0xCAFEF00D); }, 0, crcFromStart,
         HEADER_TEXT_END, true},
        {"a changed DOS header byte", [](StubImage& s) { s.bytes[2] ^= 1; }, 0, crcFromStart,
         HEADER_TEXT_END, false},
        {"a changed header text byte", [](StubImage& s) { s.bytes[HEADER_TEXT_END - 1] ^= 1; }, 0,
         crcFromStart, HEADER_TEXT_END, false},
        {"a byte after the range is not covered",
         [](StubImage& s) { s.bytes[HEADER_TEXT_END] ^= 1; }, 0, crcFromStart, HEADER_TEXT_END,
         true},
        {"whole stub: a changed checksum passes (signing rewrites it)",
         [](StubImage& s) { s.putU32(StubImage::PE_OFFSET + 24 + 64, 0x0BADC0DE); }, 0, crcFromStart,
         HEADER_TEXT_END, true},
        {"whole stub: a certificate table entry passes (signing writes it)",
         [](StubImage& s) {
             s.putU32(StubImage::PE_OFFSET + 24 + 96 + 32, HEADER_TEXT_END + 64);
             s.putU32(StubImage::PE_OFFSET + 24 + 96 + 36, 0x1000);
         },
         0, crcFromStart, HEADER_TEXT_END, true},
        {"whole stub: the certificate entry of a PE32+ header passes",
         [](StubImage& s) {
             makePe32Plus(s);
             s.putU32(StubImage::PE_OFFSET + 24 + 112 + 32, HEADER_TEXT_END + 64);
         },
         0,
         [](const StubImage& s) {
             StubImage plus = s;
             makePe32Plus(plus);
             return plus.crcOf(0, HEADER_TEXT_END);
         },
         HEADER_TEXT_END, true},
        {"whole stub: in a PE32 header, that place is covered",
         [](StubImage& s) { s.putU32(StubImage::PE_OFFSET + 24 + 112 + 32, HEADER_TEXT_END + 64); }, 0,
         crcFromStart, HEADER_TEXT_END, false},
        {"whole stub: the byte after the checksum fails",
         [](StubImage& s) { s.bytes[StubImage::PE_OFFSET + 24 + 68] ^= 1; }, 0, crcFromStart,
         HEADER_TEXT_END, false},
        {"whole stub: the byte after the certificate entry fails",
         [](StubImage& s) { s.bytes[StubImage::PE_OFFSET + 24 + 96 + 40] ^= 1; }, 0, crcFromStart,
         HEADER_TEXT_END, false},
        {"whole stub: a PE offset past the range",
         [](StubImage& s) { s.putU32(60, HEADER_TEXT_END); }, 0, crcFromStart, HEADER_TEXT_END, false},
        {"mismatch", noChange, 0, [](const StubImage& s) { return crcFromStart(s) ^ 0x80000000u; },
         HEADER_TEXT_END, false},
        {"skip headers: a changed optional-header checksum passes",
         [](StubImage& s) { s.putU32(StubImage::PE_OFFSET + 24 + 64, 0x0BADC0DE); },
         SFX_FLAG_CRC_SKIP_HEADERS, crcFromSectionTable, HEADER_TEXT_END, true},
        {"skip headers: the last header byte is not covered",
         [](StubImage& s) { s.bytes[SECTION_TABLE - 1] ^= 1; }, SFX_FLAG_CRC_SKIP_HEADERS,
         crcFromSectionTable, HEADER_TEXT_END, true},
        {"skip headers: a changed section-table byte fails",
         [](StubImage& s) { s.bytes[SECTION_TABLE] ^= 1; }, SFX_FLAG_CRC_SKIP_HEADERS,
         crcFromSectionTable, HEADER_TEXT_END, false},
        {"skip headers: a CRC taken from offset 0 fails", noChange, SFX_FLAG_CRC_SKIP_HEADERS,
         crcFromStart, HEADER_TEXT_END, false},
        {"only the first marker has its CRC field zeroed",
         [](StubImage& s) {
             std::copy(s.bytes.begin() + StubImage::CONFIG_OFFSET,
                       s.bytes.begin() + StubImage::CONFIG_OFFSET + 8, s.bytes.begin() + 0x300);
             s.putU32(0x308, 0x11223344);
         },
         0, nullptr, HEADER_TEXT_END, true},
        {"a CRC with the second marker's field zeroed too fails",
         [](StubImage& s) {
             std::copy(s.bytes.begin() + StubImage::CONFIG_OFFSET,
                       s.bytes.begin() + StubImage::CONFIG_OFFSET + 8, s.bytes.begin() + 0x300);
             s.putU32(0x308, 0x11223344);
         },
         0,
         [](const StubImage& s) {
             StubImage both = s;
             both.putU32(0x308, 0);
             return both.crcOf(0, HEADER_TEXT_END);
         },
         HEADER_TEXT_END, false},
        {"no marker", [](StubImage& s) { s.bytes[StubImage::CONFIG_OFFSET + 7] ^= 0x40; }, 0,
         nullptr, HEADER_TEXT_END, false},
        {"a marker outside the range is not found", noChange, 0,
         [](const StubImage& s) { return s.crcOf(0, StubImage::CONFIG_OFFSET + 7); },
         StubImage::CONFIG_OFFSET + 7, false},
        {"a marker at the very end of the range, CRC field beyond it", noChange, 0,
         [](const StubImage& s) { return s.crcOf(0, StubImage::CONFIG_OFFSET + 8); },
         StubImage::CONFIG_OFFSET + 8, true},
        {"a range longer than the file", noChange, 0, crcFromStart, HEADER_TEXT_END + 1000, false},
        {"an empty range", noChange, 0, [](const StubImage&) { return 0u; }, 0, false},
        {"skip headers: a PE offset past the range",
         [](StubImage& s) { s.putU32(60, HEADER_TEXT_END); }, SFX_FLAG_CRC_SKIP_HEADERS,
         crcFromSectionTable, HEADER_TEXT_END, false},
        {"skip headers: a PE offset that wraps", [](StubImage& s) { s.putU32(60, 0xFFFFFFF0u); },
         SFX_FLAG_CRC_SKIP_HEADERS, crcFromSectionTable, HEADER_TEXT_END, false},
    };
    for (const CrcCase& c : cases) {
        SCOPED_TRACE(c.name);
        prepareHostSession();
        StubImage image;
        image.bytes.resize(HEADER_TEXT_END + 64, 'h');
        // The builder's CRC is taken before the change, unless the case's
        // change is part of what the builder wrote.
        uint32_t stored = 0;
        if (c.storedCrc) stored = c.storedCrc(image);
        c.change(image);
        if (!c.storedCrc) stored = image.crcOf(0, HEADER_TEXT_END);
        SfxConfig.flags = c.flags;
        decodeSettings(Settings, SfxConfig.flags);
        openAsArchiveFile(folder.write("stub.exe", image.bytes));

        int32_t code = runGuarded([&] { checkStubCrc(c.length, stored, programMarker(), Settings.crcSkipsHeaders); });
        if (c.passes) {
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(hostPlatform.boxes.empty());
        } else {
            expectHeaderCorrupt(code);
        }
        EXPECT_EQ(hostPlatform.liveAllocations, 0u);
        closeArchiveFile();
    }
}

TEST_F(StubCheckTest, TooShortForAPeOffsetWithSkipHeadersIsRefused) {
    StubImage image;
    image.bytes.resize(40);
    SfxConfig.flags = SFX_FLAG_CRC_SKIP_HEADERS;
    decodeSettings(Settings, SfxConfig.flags);
    openAsArchiveFile(folder.write("short.exe", image.bytes));
    // No marker in 40 bytes either; a block this short never passes.
    expectHeaderCorrupt(runGuarded([&] { checkStubCrc(40, 1, programMarker(), Settings.crcSkipsHeaders); }));
}

// Found by fuzzing: a damaged archive offset asked for a block of its size
// (up to 4 GiB) before the read found the file shorter.
TEST_F(StubCheckTest, ARangeBeyondTheFileIsRefusedBeforeAnyBlockIsAsked) {
    StubImage image;
    openAsArchiveFile(folder.write("stub.exe", image.bytes));
    uint32_t size = uint32_t(image.bytes.size());
    for (uint32_t length : {size + 1, 0x7FFFFFFFu, 0x80000000u, 0xF6F6F6F6u}) {
        hostPlatform.boxes.clear();
        // Counts down on every allocation: still 1 afterwards means none was asked for.
        hostPlatform.allocationsBeforeFailure = 1;
        expectHeaderCorrupt(runGuarded([&] { checkStubCrc(length, 1, programMarker(), Settings.crcSkipsHeaders); }));
        EXPECT_EQ(hostPlatform.allocationsBeforeFailure, 1) << length;
    }
    // The whole file is still a range that can pass.
    hostPlatform.allocationsBeforeFailure = -1;
    EXPECT_EQ(runGuarded([&] { checkStubCrc(size, image.crcOf(0, size), programMarker(), Settings.crcSkipsHeaders); }), 0);
}

TEST_F(StubCheckTest, AnUnallocatableBlockIsAHeaderCorruption) {
    StubImage image;
    openAsArchiveFile(folder.write("stub.exe", image.bytes));
    hostPlatform.allocationsBeforeFailure = 0;
    expectHeaderCorrupt(runGuarded([&] {
        checkStubCrc(StubImage::STUB_SIZE, image.crcOf(0, StubImage::STUB_SIZE), programMarker(), Settings.crcSkipsHeaders);
    }));
}

struct EntryPointCase {
    const char* name;
    std::function<void(StubImage&)> change;
    bool fileExists;
    bool expected;
};

TEST_F(StubCheckTest, EntryPointIsReadFromTheOptionalHeader) {
    const EntryPointCase cases[] = {
        {"the linked entry point", noChange, true, true},
        {"the signatures are not examined",
         [](StubImage& s) {
             s.bytes[0] = 'X';
             s.bytes[StubImage::PE_OFFSET] = 'Q';
         },
         true, true},
        {"a different entry point",
         [](StubImage& s) { s.putU32(StubImage::PE_OFFSET + 40, 0x1235); }, true, false},
        {"the entry point of another offset",
         [](StubImage& s) { s.putU32(60, StubImage::PE_OFFSET + 4); }, true, false},
        {"a file shorter than the DOS header", [](StubImage& s) { s.bytes.resize(63); }, true,
         false},
        {"headers cut short", [](StubImage& s) { s.bytes.resize(StubImage::PE_OFFSET + 247); },
         true, false},
        {"headers just complete", [](StubImage& s) { s.bytes.resize(StubImage::PE_OFFSET + 248); },
         true, true},
        {"a PE offset beyond the seek range", [](StubImage& s) { s.putU32(60, 0x80000000u); }, true,
         false},
        {"no file", noChange, false, false},
    };
    for (const EntryPointCase& c : cases) {
        SCOPED_TRACE(c.name);
        prepareHostSession();
        StubImage image;
        c.change(image);
        SfxConfig.entryPoint = StubImage::ENTRY_POINT;
        std::string path =
            c.fileExists ? folder.write("stub.exe", image.bytes) : folder.path() + "/missing.exe";
        copyText(Session.sfxPath, path.c_str(), PATH_CAPACITY);
        EXPECT_EQ(checkEntryPoint(), c.expected);
        EXPECT_TRUE(hostPlatform.boxes.empty());
    }
}

} // namespace
