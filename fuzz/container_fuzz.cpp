// Fuzzes what start-up reads from outside the program: the command-line tail
// (parseCommandLine), and the program's own file as the header text
// (readHeaderText) and the stub CRC range (checkStubCrc) see it, with the
// configuration fields taken from the input. Every input must end in a
// return or an abort, write nothing past a buffer (the sanitizers watch), and
// leave every Session text terminated within its buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "base/bytes.h"
#include "base/crc32.h"
#include "container/header_text.h"
#include "container/resource_block.h"
#include "container/stub_check.h"
#include "format/sfx_config.h"
#include "fuzz/fuzz_support.h"
#include "platform/host/host_platform.h"
#include "runtime/abort.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "startup/command_line.h"
#include "tests/session_reset.h"

namespace {

enum Mode : uint8_t { MODE_COMMAND_LINE, MODE_HEADER_TEXT, MODE_STUB_CRC, MODE_COUNT };

void expectTerminated(const char* text, uint32_t capacity, const char* what) {
    if (memchr(text, 0, capacity) == nullptr) fuzzFinding("container_fuzz", what);
}

// The catalogue the command line's keywords come from, inflated once before
// the first run and lent to every run: it is the program's data, not input,
// and inflating it afresh took most of a run's time.
uint8_t* sharedResourceBlock = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    buildCrcTable();
    resetHostPlatform();
    if (guarded([] { loadResourceBlock(); }) != 0) fuzzFinding("container_fuzz", "the resource block did not load");
    sharedResourceBlock = Session.resourceBlock;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    resetSession();
    uint8_t mode = uint8_t(data[0] % MODE_COUNT);
    ++data, --size;

    switch (mode) {
    case MODE_COMMAND_LINE: {
        Session.resourceBlock = sharedResourceBlock;
        copyText(Settings.unzipFolder, "HEADER", PATH_CAPACITY);
        std::string tail(reinterpret_cast<const char*>(data), size);
        parseCommandLine(tail.data(), Settings);
        expectTerminated(Settings.unzipFolder, PATH_CAPACITY, "the folder is not terminated");
        Session.resourceBlock = nullptr;
        break;
    }
    case MODE_HEADER_TEXT: {
        // Offsets near the data, so that most inputs reach the strings.
        // A spanned set would ask for its first disk here, which the
        // spanned tests cover; the strings are what this mode is for.
        SfxConfig.flags = takeU32(data, size) & ~(SFX_FLAG_SPANNED | SFX_FLAG_SPAN_EXE);
        decodeSettings(Settings, SfxConfig.flags);
        SfxConfig.headerTextOffset = takeU32(data, size) % 64;
        SfxConfig.archiveOffset = SfxConfig.headerTextOffset + takeU32(data, size) % 1400;
        std::string path = memoryFile("container_fuzz", data, size);
        copyText(Session.sfxPath, path.c_str(), PATH_CAPACITY);
        Session.archiveFile = platformOpenRead(Session.sfxPath);
        guarded([] { readHeaderText(Settings, Settings.header); });
        expectTerminated(Settings.header.folder, PATH_CAPACITY, "the folder is not terminated");
        expectTerminated(Settings.header.banner, BANNER_CAPACITY, "the banner is not terminated");
        expectTerminated(Settings.header.introMessage, INTRO_MESSAGE_CAPACITY, "the intro is not terminated");
        expectTerminated(Settings.header.caption, CAPTION_CAPACITY, "the caption is not terminated");
        expectTerminated(Settings.header.infoText, INFO_TEXT_CAPACITY, "the information is not terminated");
        platformClose(Session.archiveFile);
        break;
    }
    case MODE_STUB_CRC: {
        SfxConfig.flags = takeU32(data, size);
        decodeSettings(Settings, SfxConfig.flags);
        uint32_t length = takeU32(data, size) % 4096;
        uint32_t storedCrc = takeU32(data, size);
        std::string path = memoryFile("container_fuzz", data, size);
        copyText(Session.sfxPath, path.c_str(), PATH_CAPACITY);
        Session.archiveFile = platformOpenRead(Session.sfxPath);
        guarded([&] { checkStubCrc(length, storedCrc, SfxConfig.marker, Settings.crcSkipsHeaders); });
        guarded([] { checkEntryPoint(); });
        platformClose(Session.archiveFile);
        break;
    }
    }
    if (hostPlatform.liveAllocations != 0) fuzzFinding("container_fuzz", "a block was not freed");
    return 0;
}
