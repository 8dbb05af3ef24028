#include "container/resource_block.h"

#include "base/bytes.h"
#include "container/abort.h"
#include "extract/extract_output.h"
#include "inflate/inflate.h"
#include "platform/platform.h"
#include "startup/session.h"

constexpr uint8_t GUARD_FIRST = 0xDE;
constexpr uint8_t GUARD_SECOND = 0xAD;

void loadResourceBlock() {
    uint8_t* work = static_cast<uint8_t*>(platformAlloc(RESOURCE_BUFFER_SIZE));
    if (!work) headerCorrupt();
    work[RESOURCE_GUARD_OFFSET] = GUARD_FIRST;
    work[RESOURCE_GUARD_OFFSET + 1] = GUARD_SECOND;

    beginMemoryMode(RESOURCE_PACKED, RESOURCE_PACKED_SIZE, work);
    inflateStream();
    endMemoryMode();
    // The inflater's result is not consulted: the block is the program's own
    // data, and a stream that does not inflate to it shows in the guards.
    if (work[RESOURCE_GUARD_OFFSET] != GUARD_FIRST || work[RESOURCE_GUARD_OFFSET + 1] != GUARD_SECOND) {
        platformFree(work);
        headerCorrupt();
    }

    platformOemToAnsi(reinterpret_cast<char*>(work), RESOURCE_OFFSETS[RESOURCE_ENTRY_COUNT - 1]);
    // The work buffer itself becomes the session's block (no second block and
    // copy that could fail); it lives until shutdown.
    Session.resourceBlock = work;
}
