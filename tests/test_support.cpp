#include "tests/test_support.h"

#include <fstream>
#include <iterator>

#include "base/crc32.h"
#include "runtime/abort.h"
#include "tests/session_reset.h"

void prepareHostSession() {
    resetSession();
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
