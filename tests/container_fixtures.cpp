#include "tests/container_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <zlib.h>

#include "base/bytes.h"
#include "container/resource_block.h"
#include "platform/host/host_platform.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/session.h"
#include "tests/zlib_reference.h"

ScratchFolder::ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tolvar-container-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ScratchFolder::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string file = path_ + "/" + name;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

StubImage::StubImage() : bytes(STUB_SIZE) {
    // Filler that holds neither the marker nor a ZIP signature.
    for (uint32_t i = 0; i < STUB_SIZE; ++i)
        bytes[i] = uint8_t(0x20 + (i * 7) % 90);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    putU32(60, PE_OFFSET);
    bytes[PE_OFFSET] = 'P';
    bytes[PE_OFFSET + 1] = 'E';
    bytes[PE_OFFSET + 2] = 0;
    bytes[PE_OFFSET + 3] = 0;
    putU32(PE_OFFSET + 40, ENTRY_POINT);
    copyBytes(bytes.data() + CONFIG_OFFSET, programMarker(), SFX_MARKER_SIZE);
}

void StubImage::putU32(uint32_t offset, uint32_t value) {
    writeU32(bytes.data() + offset, value);
}

uint32_t StubImage::crcOf(uint32_t start, uint32_t length, uint32_t markerOffset) const {
    std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + length);
    for (uint32_t i = markerOffset + 8; i < markerOffset + 12 && i < length; ++i)
        copy[i] = 0;
    if (start == 0) {
        // The builder's whole-stub range: the fields that signing rewrites
        // (checksum, certificate table entry) count as zeros.
        const uint32_t pe = readU32(copy.data() + 60);
        const bool plus = readU16(copy.data() + pe + 24) == 0x20B;
        fillBytes(copy.data() + pe + 24 + 64, 0, 4);
        fillBytes(copy.data() + pe + 24 + (plus ? 112 : 96) + 32, 0, 8);
    }
    return uint32_t(crc32(0, copy.data() + start, uInt(length - start)));
}

const uint8_t* programMarker() {
    return SfxConfig.marker;
}

void loadCatalogWithZlib() {
    std::vector<uint8_t> block = zlibInflate(RESOURCE_PACKED, RESOURCE_PACKED_SIZE);
    auto* target = static_cast<uint8_t*>(platformAlloc(RESOURCE_BLOCK_SIZE));
    copyBytes(target, block.data(), uint32_t(block.size()));
    Session.resourceBlock = target;
}

void releaseCatalog() {
    platformFree(Session.resourceBlock);
    Session.resourceBlock = nullptr;
}

void openAsArchiveFile(const std::string& path) {
    copyText(Session.sfxPath, path.c_str(), PATH_CAPACITY);
    Session.archiveFile = platformOpenRead(Session.sfxPath);
    if (Session.archiveFile == NO_FILE) throw std::runtime_error("cannot open " + path);
}

void ContainerTest::SetUp() {
    savedConfig_ = SfxConfig;
}

void ContainerTest::TearDown() {
    closeArchiveFile();
    if (Session.resourceBlock) releaseCatalog();
    SfxConfig = savedConfig_;
    EXPECT_EQ(hostPlatform.liveAllocations, 0u) << "a block was not freed";
}

void ContainerTest::expectFatal(int32_t code, const char* text) {
    EXPECT_EQ(code, AbortFailed);
    ASSERT_EQ(hostPlatform.boxes.size(), 1u);
    EXPECT_EQ(hostPlatform.boxes[0].text, text);
    EXPECT_EQ(hostPlatform.boxes[0].style, MB_OK | MB_ICONERROR);
}

void ContainerTest::expectHeaderCorrupt(int32_t code) {
    expectFatal(code, EXPECTED_HEADER_CORRUPT);
}
