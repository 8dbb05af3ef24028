// Fuzzes the two readers of a whole file:
//  - openContainer on a program file whose configuration offsets and flags
//    come from the input (stub CRC, header text, end-record check), and
//  - a whole extraction run (runExtraction) on arbitrary archive bytes, into a
//    scratch folder on the host double's drive C:.
// Every input must end in a return or an abort, leave no file open and no
// block allocated, and write nothing outside the Unzip-to folder: after each
// run the scratch tree is listed, everything but the folder is a finding, and
// the folder is removed for the next run. Writes stop at 4 MiB (a write
// error), so a tiny stream that expands hugely stays quick.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "base/bytes.h"
#include "container/abort.h"
#include "container/open_container.h"
#include "container/resource_block.h"
#include "container/sfx_config.h"
#include "extract/crc32.h"
#include "extract/extraction_run.h"
#include "extract/signatures.h"
#include "fuzz/fuzz_support.h"
#include "platform/host/host_platform.h"
#include "startup/session.h"

namespace fs = std::filesystem;

namespace {

enum Mode : uint8_t { MODE_OPEN_CONTAINER, MODE_EXTRACTION, MODE_COUNT };

constexpr uint64_t OUTPUT_LIMIT = 4u << 20;

// scratch/drive is drive C:; the Unzip-to folder is C:\out. A name that got
// past the checks would land in drive/ or, by "..", in scratch/.
const fs::path& scratch() {
    static fs::path path = [] {
        char pattern[] = "/tmp/extract_fuzz.XXXXXX";
        if (!mkdtemp(pattern)) fuzzFinding("extract_fuzz", "cannot make the scratch folder");
        fs::create_directory(fs::path(pattern) / "drive");
        return fs::path(pattern);
    }();
    return path;
}

void checkAndClearScratch() {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(scratch(), error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        fs::path relative = fs::relative(it->path(), scratch());
        std::string text = relative.generic_string();
        if (text != "drive" && text != "drive/out" && text.rfind("drive/out/", 0) != 0)
            fuzzFinding("extract_fuzz", "a file outside the Unzip-to folder:", text);
    }
    fs::remove_all(scratch() / "drive" / "out", error);
    if (error) fuzzFinding("extract_fuzz", "cannot clear the scratch folder", error.message());
}

void openContainerCase(const uint8_t* data, size_t size) {
    // Offsets mostly near the data, now and then anywhere.
    uint32_t selector = takeU32(data, size);
    auto offset = [&](uint32_t raw) { return selector & 0x80000000u ? raw : raw % 2048; };
    SfxConfig.stubCrc = takeU32(data, size);
    SfxConfig.archiveOffset = offset(takeU32(data, size));
    SfxConfig.headerTextOffset = offset(takeU32(data, size));
    SfxConfig.endRecordOffset = offset(takeU32(data, size));
    // Spanned sets ask for disks, which this target does not script.
    SfxConfig.flags = takeU32(data, size) & ~(SFX_FLAG_SPANNED | SFX_FLAG_SPAN_EXE);
    std::string path = memoryFile("extract_fuzz", data, size);
    copyText(Session.sfxPath, path.c_str(), PATH_CAPACITY);
    guarded([] { openContainer(); });
    if (Session.archiveFile != NO_FILE) platformClose(Session.archiveFile);
    Session.archiveFile = NO_FILE;
    if (Session.resourceBlock) platformFree(Session.resourceBlock);
    Session.resourceBlock = nullptr;
}

void extractionCase(const uint8_t* data, size_t size) {
    if (guarded([] { loadResourceBlock(); }) != 0) fuzzFinding("extract_fuzz", "the resource block did not load");
    SfxConfig.totalBytes = takeU32(data, size);
    SfxConfig.archiveOffset = 0;
    Session.overwriteAll = true;
    hostPlatform.drives['C' - 'A'] = (scratch() / "drive").string();
    hostPlatform.failWritesAfterBytes = OUTPUT_LIMIT;
    copyText(Session.sfxPath, "C:\\setup.exe", PATH_CAPACITY);
    copyText(Session.unzipFolder, "C:\\out", PATH_CAPACITY);
    std::string path = memoryFile("extract_fuzz", data, size);
    SfxConfig.endRecordOffset = hostEndRecordOffset(path.c_str());
    Session.archiveFile = platformOpenRead(path.c_str());
    if (Session.archiveFile == NO_FILE) fuzzFinding("extract_fuzz", "cannot open the archive");
    int32_t code = runExtraction();
    if (code != 0 && code != 1 && code != 2) fuzzFinding("extract_fuzz", "the run returned an unknown code");
    if (Session.outputFile != NO_FILE) fuzzFinding("extract_fuzz", "the run left a file open");
    if (Session.extracting) fuzzFinding("extract_fuzz", "the run did not end");
    for (uint32_t position : hostPlatform.meterPositions)
        if (position > 100) fuzzFinding("extract_fuzz", "the meter passed 100");
    platformClose(Session.archiveFile);
    Session.archiveFile = NO_FILE;
    platformFree(Session.resourceBlock);
    Session.resourceBlock = nullptr;
    checkAndClearScratch();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    resetSession();
    resetHostPlatform();
    abortFrame = nullptr;
    completeSignatures();
    buildCrcTable();
    const SfxConfigRecord savedConfig = SfxConfig;
    uint8_t mode = uint8_t(data[0] % MODE_COUNT);
    ++data, --size;
    if (mode == MODE_OPEN_CONTAINER) openContainerCase(data, size);
    else extractionCase(data, size);
    SfxConfig = savedConfig;
    if (hostPlatform.liveAllocations != 0) fuzzFinding("extract_fuzz", "a block was not freed");
    return 0;
}
