// resetSession against a process left in any state: every record, the
// configuration block, the abort state and the platform double come back as a
// new process of the stub finds them.
#include <gtest/gtest.h>

#include <cstring>

#include "crypt/traditional.h"
#include "format/sfx_config.h"
#include "inflate/inflate.h"
#include "platform/host/host_platform.h"
#include "runtime/abort.h"
#include "runtime/session.h"
#include "runtime/settings.h"
#include "tests/session_reset.h"
#include "ui/window.h"

namespace {

bool allZero(const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != 0) return false;
    return true;
}

} // namespace

TEST(ResetSession, EveryRecordStartsAsInANewProcess) {
    // Each test starts from a reset, so the block is as built here.
    const SfxConfigRecord built = SfxConfig;
    struct Record {
        const char* name;
        void* bytes;
        size_t size;
    } records[] = {
        {"Session", &Session, sizeof Session},
        {"Settings", &Settings, sizeof Settings},
        {"DialogWindow", &DialogWindow, sizeof DialogWindow},
        {"ProgramInflater", &ProgramInflater, sizeof ProgramInflater},
        {"CryptKeys", &CryptKeys, sizeof CryptKeys},
    };
    for (const Record& r : records)
        std::memset(r.bytes, 0xA5, r.size);
    std::memset(&SfxConfig, 0xA5, sizeof SfxConfig);
    AbortFrame outer;
    abortFrame = &outer;
    abortCode = 3;
    hostPlatform.codePage = 932;
    hostPlatform.boxes.push_back({"left over", MB_OK, IDOK, ""});

    resetSession();

    for (const Record& r : records)
        EXPECT_TRUE(allZero(r.bytes, r.size)) << r.name;
    EXPECT_EQ(std::memcmp(&SfxConfig, &built, sizeof SfxConfig), 0);
    EXPECT_EQ(SfxConfig.complete, 0);
    EXPECT_EQ(abortFrame, nullptr);
    EXPECT_EQ(abortCode, 0);
    EXPECT_EQ(hostPlatform.codePage, HostPlatform().codePage);
    EXPECT_TRUE(hostPlatform.boxes.empty());
}
