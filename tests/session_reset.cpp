#include "tests/session_reset.h"

#include <cstring>

#include "crypt/traditional.h"
#include "format/sfx_config.h"
#include "inflate/inflate.h"
#include "platform/host/host_platform.h"
#include "runtime/abort.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "ui/window.h"

namespace {

// The configuration block as the program was built, before any test or
// fuzz input wrote to it (SfxConfig is constant-initialised, so it holds
// these values before this copy is made).
const SfxConfigRecord BUILT_CONFIG = SfxConfig;

// The C library's own fill: the program's byte loop carries the fuzzers'
// coverage hooks on every byte, and the inflater's record is 150 KB.
template <typename Record> void zeroRecord(Record& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
}

} // namespace

void resetSession() {
    zeroRecord(Session);
    zeroRecord(Settings);
    zeroRecord(DialogWindow);
    zeroRecord(ProgramInflater);
    zeroRecord(CryptKeys);
    SfxConfig = BUILT_CONFIG;
    abortFrame = nullptr;
    abortCode = 0;
    resetHostPlatform();
}
