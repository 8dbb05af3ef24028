// Fuzzes the two readers of a whole file:
//  - openContainer on a program file whose configuration offsets and flags
//    come from the input (stub CRC, header text, end-record check), and
//  - a whole extraction run (runExtraction) on arbitrary archive bytes, into a
//    scratch folder on the host double's drive C:.
// Every input must end in a return or an abort with one of the program's exit
// codes, leave no file open and no block allocated, and write nothing outside
// the Unzip-to folder: after each run the scratch drive is listed and
// everything but the folder is a finding, as is a file left under a
// temporary name.
// Writes stop at 4 MiB (a write error), so a tiny stream that expands hugely
// stays quick.
//
// Speed: a run used to spend most of its time outside the code under test,
// in the file system (creating, listing and removing the scratch folder) and
// in inflating the program's own resource block and building the CRC table
// afresh. The scratch drive now lives in the host double's memory, and what
// is not input is made once per process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/crc32.h"
#include "container/open_container.h"
#include "container/resource_block.h"
#include "extract/extraction_run.h"
#include "extract/signatures.h"
#include "format/sfx_config.h"
#include "fuzz/fuzz_support.h"
#include "platform/host/host_platform.h"
#include "runtime/abort.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "tests/session_reset.h"

namespace {

enum Mode : uint8_t { MODE_OPEN_CONTAINER, MODE_EXTRACTION, MODE_COUNT };

constexpr uint64_t OUTPUT_LIMIT = 4u << 20;

// Drive C: is a memory drive; the Unzip-to folder is C:\out. A name that got
// past the checks would land beside the folder or, by "..", above the root.
void checkScratchDrive() {
    const std::string folder = std::string(HOST_MEMORY_DRIVE) + "/out";
    for (const auto& [path, file] : hostPlatform.memoryFiles) {
        if (path != folder && path.rfind(folder + "/", 0) != 0)
            fuzzFinding("extract_fuzz", "a file outside the Unzip-to folder:", path);
        std::string name = path.substr(path.rfind('/') + 1);
        if (!file.folder && name.size() == 13 && name[0] == '~' && name.compare(9, 4, ".tmp") == 0)
            fuzzFinding("extract_fuzz", "a file left under a temporary name:", path);
    }
}

// The program's own resource block, inflated before the first run and lent
// to every run (the host double's allocation count starts afresh with each
// run, so the block never shows as live).
uint8_t* sharedResourceBlock = nullptr;

void openContainerCase(const uint8_t* data, size_t size) {
    // Offsets mostly near the data, now and then anywhere.
    uint32_t selector = takeU32(data, size);
    auto offset = [&](uint32_t raw) { return selector & 0x80000000u ? raw : raw % 2048; };
    SfxConfig.stubCrc = takeU32(data, size);
    SfxConfig.archiveOffset = offset(takeU32(data, size));
    SfxConfig.headerTextOffset = offset(takeU32(data, size));
    SfxConfig.endRecordOffset = offset(takeU32(data, size));
    // A spanned set asks for its disk 1, which this target does not script:
    // the host double's first answer gives up. A file with an end record of
    // its own is one archive whatever the flag says, and asks for nothing.
    SfxConfig.flags = takeU32(data, size);
    decodeSettings(Settings, SfxConfig.flags);
    std::string path = memoryFile("extract_fuzz", data, size);
    copyText(Session.sfxPath, path.c_str(), PATH_CAPACITY);
    guarded([] { openContainer(Settings); });
    if (Session.archiveFile != NO_FILE) platformClose(Session.archiveFile);
    Session.archiveFile = NO_FILE;
    if (Session.resourceBlock) platformFree(Session.resourceBlock);
    Session.resourceBlock = nullptr;
}

void extractionCase(const uint8_t* data, size_t size) {
    Session.resourceBlock = sharedResourceBlock;
    SfxConfig.totalBytes = takeU32(data, size);
    SfxConfig.archiveOffset = 0;
    hostPlatform.drives['C' - 'A'] = HOST_MEMORY_DRIVE;
    hostPlatform.failWritesAfterBytes = OUTPUT_LIMIT;
    copyText(Session.sfxPath, "C:\\setup.exe", PATH_CAPACITY);
    std::string path = memoryFile("extract_fuzz", data, size);
    SfxConfig.endRecordOffset = hostEndRecordOffset(path.c_str());
    Session.archiveFile = platformOpenRead(path.c_str());
    if (Session.archiveFile == NO_FILE) fuzzFinding("extract_fuzz", "cannot open the archive");
    size_t handles = hostPlatform.memoryHandles.size();
    Progress progress;
    int32_t code = runExtraction({true, Settings, "C:\\out", nullptr}, progress);
    if (code < 0 || code > AbortCommandLine) fuzzFinding("extract_fuzz", "the run returned an unknown code");
    if (hostPlatform.memoryHandles.size() != handles) fuzzFinding("extract_fuzz", "the run left a file open");
    if (progress.extracting) fuzzFinding("extract_fuzz", "the run did not end");
    for (uint32_t position : hostPlatform.meterPositions)
        if (position > 100) fuzzFinding("extract_fuzz", "the meter passed 100");
    platformClose(Session.archiveFile);
    Session.archiveFile = NO_FILE;
    Session.resourceBlock = nullptr;
    checkScratchDrive();
}

} // namespace

// What start-up makes once and nothing changes afterwards: the signatures,
// the CRC table and the resource block.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    completeSignatures();
    buildCrcTable();
    resetHostPlatform();
    if (guarded([] { loadResourceBlock(); }) != 0) fuzzFinding("extract_fuzz", "the resource block did not load");
    sharedResourceBlock = Session.resourceBlock;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    resetSession();
    uint8_t mode = uint8_t(data[0] % MODE_COUNT);
    ++data, --size;
    if (mode == MODE_OPEN_CONTAINER) openContainerCase(data, size);
    else extractionCase(data, size);
    if (hostPlatform.liveAllocations != 0) fuzzFinding("extract_fuzz", "a block was not freed");
    return 0;
}
