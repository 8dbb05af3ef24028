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
#include "platform/host/host_platform.h"
#include "startup/session.h"

namespace fs = std::filesystem;

namespace {

enum Mode : uint8_t { MODE_OPEN_CONTAINER, MODE_EXTRACTION, MODE_COUNT };

constexpr uint64_t OUTPUT_LIMIT = 4u << 20;

void fail(const char* what, const std::string& detail = "") {
    fprintf(stderr, "extract_fuzz: %s %s\n", what, detail.c_str());
    abort();
}

template <typename F> int32_t guarded(F&& body) {
    AbortFrame frame;
    volatile int32_t code = ARM_ABORT_FRAME(frame);
    if (code == 0) body();
    leaveAbortFrame(&frame);
    return code;
}

std::string memoryFile(const uint8_t* data, size_t size) {
    static int fd = -1;
    if (fd < 0) fd = memfd_create("extract_fuzz", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != ssize_t(size)))
        fail("cannot write the memory file");
    return "/proc/self/fd/" + std::to_string(fd);
}

uint32_t takeU32(const uint8_t*& data, size_t& size) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) v |= uint32_t(*data) << (8 * i);
    return v;
}

// scratch/drive is drive C:; the Unzip-to folder is C:\out. A name that got
// past the checks would land in drive/ or, by "..", in scratch/.
const fs::path& scratch() {
    static fs::path path = [] {
        char pattern[] = "/tmp/extract_fuzz.XXXXXX";
        if (!mkdtemp(pattern)) fail("cannot make the scratch folder");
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
            fail("a file outside the Unzip-to folder:", text);
    }
    fs::remove_all(scratch() / "drive" / "out", error);
    if (error) fail("cannot clear the scratch folder", error.message());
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
    std::string path = memoryFile(data, size);
    copyText(Session.sfxPath, path.c_str(), PATH_CAPACITY);
    guarded([] { openContainer(); });
    if (Session.archiveFile != NO_FILE) platformClose(Session.archiveFile);
    Session.archiveFile = NO_FILE;
    if (Session.resourceBlock) platformFree(Session.resourceBlock);
    Session.resourceBlock = nullptr;
}

void extractionCase(const uint8_t* data, size_t size) {
    if (guarded([] { loadResourceBlock(); }) != 0) fail("the resource block did not load");
    SfxConfig.totalBytes = takeU32(data, size);
    SfxConfig.archiveOffset = 0;
    Session.overwriteAll = true;
    hostPlatform.drives['C' - 'A'] = (scratch() / "drive").string();
    hostPlatform.failWritesAfterBytes = OUTPUT_LIMIT;
    copyText(Session.sfxPath, "C:\\setup.exe", PATH_CAPACITY);
    copyText(Session.unzipFolder, "C:\\out", PATH_CAPACITY);
    std::string path = memoryFile(data, size);
    Session.archiveFile = platformOpenRead(path.c_str());
    if (Session.archiveFile == NO_FILE) fail("cannot open the archive");
    int32_t code = runExtraction();
    if (code != 0 && code != 1 && code != 2) fail("the run returned an unknown code");
    if (Session.outputFile != NO_FILE) fail("the run left a file open");
    if (Session.extracting) fail("the run did not end");
    for (uint32_t position : hostPlatform.meterPositions)
        if (position > 100) fail("the meter passed 100");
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
    if (hostPlatform.liveAllocations != 0) fail("a block was not freed");
    return 0;
}
