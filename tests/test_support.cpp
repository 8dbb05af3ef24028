#include "tests/test_support.h"

#include <fstream>
#include <iterator>

#include "container/abort.h"
#include "extract/crc32.h"
#include "extract/output_files.h"
#include "platform/host/host_platform.h"
#include "startup/session.h"

void prepareHostSession() {
    resetSession();
    resetHostPlatform();
    forgetKnownFolders();
    abortFrame = nullptr;
    abortCode = 0;
    buildCrcTable();
}

int32_t runUnderAbortFrame(void (*body)(void* context), void* context) {
    AbortFrame frame;
    volatile int32_t code = ARM_ABORT_FRAME(frame);
    if (code == 0) body(context);
    leaveAbortFrame(&frame);
    return code;
}

std::vector<uint8_t> readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
