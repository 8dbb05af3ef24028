#include "container/resource_block.h"

#include "base/bytes.h"
#include "inflate/inflate.h"
#include "inflate/memory_stream.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/session.h"

constexpr uint8_t GUARD_FIRST = 0xDE;
constexpr uint8_t GUARD_SECOND = 0xAD;

static_assert(RESOURCE_BLOCK_SIZE % OUTPUT_BUFFER_SIZE == 0,
              "a memory sink bounds whole output buffers");
static_assert(RESOURCE_BLOCK_SIZE >= RESOURCE_BUFFER_SIZE, "the block holds the guards");

// One body for the two packed streams (the block, the password template).
__attribute__((noinline)) int32_t inflatePacked(const uint8_t* packed, uint32_t packedSize, uint8_t* block,
                                                uint32_t capacity, MemorySink& sink) {
    ByteSource source = memorySource(packed, packedSize);
    sink = memorySink(block, capacity);
    return inflateStream(ProgramInflater, source, sink);
}

void loadResourceBlock() {
    uint8_t* work = static_cast<uint8_t*>(platformAlloc(RESOURCE_BLOCK_SIZE));
    if (!work) headerCorrupt();
    work[RESOURCE_GUARD_OFFSET] = GUARD_FIRST;
    work[RESOURCE_GUARD_OFFSET + 1] = GUARD_SECOND;

    // A stream that would run past the block overflows the sink; one that
    // runs past the guards changes them.
    MemorySink sink;
    int32_t result = inflatePacked(RESOURCE_PACKED, RESOURCE_PACKED_SIZE, work, RESOURCE_BLOCK_SIZE, sink);
    bool wholeBlock = sink.cursor == work + RESOURCE_INFLATED_SIZE;
    // A stream that does not decode, or decodes to another size than the
    // packer's, is damaged stub data too: its texts and template would be
    // garbage, and a dialog made from them would never show.
    if (result != INFLATE_OK || sink.overflowed || !wholeBlock || work[RESOURCE_GUARD_OFFSET] != GUARD_FIRST ||
        work[RESOURCE_GUARD_OFFSET + 1] != GUARD_SECOND) {
        platformFree(work);
        headerCorrupt();
    }

    platformOemToAnsi(reinterpret_cast<char*>(work), RESOURCE_OFFSETS[RESOURCE_ENTRY_COUNT - 1]);
    // The work buffer itself becomes the session's block (no second block and
    // copy that could fail); it lives until shutdown.
    Session.resourceBlock = work;
}

void releaseResourceBlock() {
    platformFree(Session.resourceBlock);
    Session.resourceBlock = nullptr;
}
