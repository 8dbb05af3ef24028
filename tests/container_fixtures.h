// Fixtures of the container tests: scratch files standing in for the program's
// own executable, and the catalogue inflated by zlib (an inflater other than
// the program's) for tests that need catalogue texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extract/archive_file.h"
#include "format/sfx_config.h"
#include "tests/test_support.h"

constexpr const char EXPECTED_HEADER_CORRUPT[] =
    "Tolvar Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

// A folder of its own for one test, removed with its files at the end.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    // Writes the bytes to a file of the folder and returns its path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A small stand-in for a configured self-extractor file: DOS header, PE
// signature and headers at peOffset, the configuration block at configOffset,
// filler, then whatever a test appends (header text, archive).
struct StubImage {
    static constexpr uint32_t PE_OFFSET = 0x80;
    static constexpr uint32_t CONFIG_OFFSET = 0x200;
    static constexpr uint32_t STUB_SIZE = 0x400;
    static constexpr uint32_t ENTRY_POINT = 0x1234;

    std::vector<uint8_t> bytes;

    StubImage();
    void putU32(uint32_t offset, uint32_t value);
    // The CRC-32 (computed with zlib) of [start, length) with the 4 bytes after
    // the marker at markerOffset counted as zeros.
    // The builder's CRC of [start, length); from 0 it leaves out the fields
    // that signing rewrites, as the builder does.
    uint32_t crcOf(uint32_t start, uint32_t length, uint32_t markerOffset = CONFIG_OFFSET) const;
};

// The marker as the running program holds it.
const uint8_t* programMarker();

// Inflates the packed resource block with zlib into a block that becomes
// Session.resourceBlock, as loadResourceBlock would leave it.
void loadCatalogWithZlib();
// Frees Session.resourceBlock.
void releaseCatalog();

// Opens the file as the program's own archive file, as openContainer does;
// closeArchiveFile (extract/archive_file) closes it.
void openAsArchiveFile(const std::string& path);

// Keeps the configuration block, the archive file and the catalogue of one
// test from leaking into the next.
class ContainerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The one box a failed check showed, and the abort code it raised.
    void expectHeaderCorrupt(int32_t code);
    void expectFatal(int32_t code, const char* text);
    ScratchFolder folder;

  private:
    SfxConfigRecord savedConfig_;
};
