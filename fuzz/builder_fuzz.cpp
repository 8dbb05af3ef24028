// Fuzzes the builder's archive reader (readZipArchive) on arbitrary bytes,
// and holds it to its promise: what it accepts, the stub unpacks.
//
// Every input must end in an archive or a BuildError, never a crash. An
// archive it accepts is written again (writeZipArchive) behind a stub-sized
// prefix, and then
//  - read again by the builder, which must take the same entries, and
//  - unpacked by the stub's own extraction run (the host double, into a
//    memory drive) without any of the stub's refusals of an archive: a
//    damaged or unlisted record, an unsafe or too long name, a Zip64 mark,
//    data that does not make its declared size or CRC, an unsupported
//    method. What depends on the machine it runs on (a folder or file that
//    cannot be made where a file or folder of the archive stands already, a
//    path over 260 characters) and encrypted entries, which need their
//    password, are not held against it.
#include <cstdint>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "container/resource_block.h"
#include "extract/extraction_run.h"
#include "extract/signatures.h"
#include "format/sfx_config.h"
#include "fuzz/fuzz_support.h"
#include "platform/host/host_platform.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "tests/session_reset.h"
#include "tools/builder/build_error.h"
#include "tools/builder/zip_archive.h"

namespace {

// Where the archive lands in a program: after a stub and its header text.
constexpr uint32_t ARCHIVE_OFFSET = 1000;
constexpr uint64_t OUTPUT_LIMIT = 4u << 20;

uint8_t* sharedResourceBlock = nullptr;

bool sameEntries(const ZipArchive& a, const ZipArchive& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const ZipEntry& x = a.entries[i];
        const ZipEntry& y = b.entries[i];
        if (x.name != y.name || x.flags != y.flags || x.method != y.method || x.crc32 != y.crc32 ||
            x.compressedSize != y.compressedSize || x.uncompressedSize != y.uncompressedSize || x.data != y.data)
            return false;
    }
    return true;
}

// The refusals that say the archive is one the stub does not take.
bool isArchiveRefusal(const std::string& text) {
    for (uint32_t index : {CATALOG_UNSAFE_NAME, CATALOG_UNSUPPORTED_METHOD, CATALOG_INVALID_HEADER, CATALOG_DAMAGED,
                           CATALOG_ENTRY_NOT_LISTED, CATALOG_ENTRY_NOT_FOUND, CATALOG_ENTRY_MISMATCH, CATALOG_ZIP64,
                           CATALOG_NAME_TOO_LONG}) {
        std::string format = catalogText(index);
        // The part of the text before its first field is enough to tell it.
        std::string head = format.substr(0, format.find('%'));
        std::string tail = format.find('%') == std::string::npos ? "" : format.substr(format.find("%s") + 2);
        if (text.compare(0, head.size(), head) == 0 && text.size() >= tail.size() &&
            text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return text.rfind("ZIP damaged: file ", 0) == 0; // bad CRC, bad size
}

void unpackWithTheStub(const std::vector<uint8_t>& program, uint32_t endRecord) {
    resetSession();
    Session.resourceBlock = sharedResourceBlock;
    SfxConfig.archiveOffset = ARCHIVE_OFFSET;
    SfxConfig.endRecordOffset = endRecord;
    SfxConfig.totalBytes = 0;
    hostPlatform.drives['C' - 'A'] = HOST_MEMORY_DRIVE;
    hostPlatform.failWritesAfterBytes = OUTPUT_LIMIT;
    copyText(Session.sfxPath, "C:\\setup.exe", PATH_CAPACITY);
    std::string path = memoryFile("builder_fuzz", program.data(), program.size());
    Session.archiveFile = platformOpenRead(path.c_str());
    if (Session.archiveFile == NO_FILE) fuzzFinding("builder_fuzz", "cannot open the program");
    Progress progress;
    int32_t code = runExtraction({true, Settings, "C:\\out", nullptr}, progress);
    platformClose(Session.archiveFile);
    Session.archiveFile = NO_FILE;
    if (code != 0) {
        if (hostPlatform.boxes.size() != 1) fuzzFinding("builder_fuzz", "the stub stopped without one box");
        const std::string& text = hostPlatform.boxes[0].text;
        if (isArchiveRefusal(text)) fuzzFinding("builder_fuzz", "the stub refuses what the builder accepted:", text);
    }
    Session.resourceBlock = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    completeSignatures();
    buildCrcTable();
    resetHostPlatform();
    if (guarded([] { loadResourceBlock(); }) != 0) fuzzFinding("builder_fuzz", "the resource block did not load");
    sharedResourceBlock = Session.resourceBlock;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    ZipArchive archive;
    try {
        std::vector<std::string> notes;
        archive = readZipArchive(file, "fuzz.zip", &notes);
    } catch (const BuildError&) {
        return 0;
    }
    // Written at the start of a file of its own, the archive is read again
    // as the same entries.
    ZipArchive again;
    try {
        again = readZipArchive(writeZipArchive(archive, 0, nullptr), "written.zip");
    } catch (const BuildError& e) {
        fuzzFinding("builder_fuzz", "the builder refuses what it wrote:", e.what());
    }
    if (!sameEntries(archive, again)) fuzzFinding("builder_fuzz", "the archive read again holds other entries");
    ZipLayout layout;
    std::vector<uint8_t> program(ARCHIVE_OFFSET, 0);
    try {
        const std::vector<uint8_t> written = writeZipArchive(archive, ARCHIVE_OFFSET, &layout);
        program.insert(program.end(), written.begin(), written.end());
    } catch (const BuildError&) {
        return 0; // over the 32-bit limits once placed
    }
    bool encrypted = false;
    for (const ZipEntry& e : archive.entries) encrypted |= (e.flags & ZIP_FLAG_ENCRYPTED) != 0;
    // The count of live blocks starts from 0 with the run (the shared
    // resource block of the start-up is not counted there).
    if (encrypted) return 0;
    unpackWithTheStub(program, layout.endRecordOffset);
    if (hostPlatform.liveAllocations != 0) fuzzFinding("builder_fuzz", "a block was not freed");
    return 0;
}
