// The compressed resource block: the catalogue texts and the main dialog
// template as one raw Deflate stream in the stub's data, with the offset table
// of the inflated block. loadResourceBlock inflates it once at start-up.
#pragma once

#include "base/types.h"
#include "inflate/memory_stream.h"
#include "runtime/catalog.h"
#include "runtime/catalog_data.h"

// The inflated block fits in RESOURCE_GUARD_OFFSET bytes; the two bytes there
// are guards that an overlong inflate would overwrite.
constexpr uint32_t RESOURCE_BUFFER_SIZE = 5619;
constexpr uint32_t RESOURCE_GUARD_OFFSET = 5617;
// Session.resourceBlock: the buffer rounded up to whole 2048-byte output
// buffers, the unit in which the inflater writes, so that the memory sink can stop
// a stream that runs past it before it writes there.
constexpr uint32_t RESOURCE_BLOCK_SIZE = 6144;

// The password dialog's template (runtime/catalog_data.h): the prompt
// inflates it into a zeroed block of PASSWORD_TEMPLATE_BUFFER_SIZE bytes.
constexpr uint32_t PASSWORD_TEMPLATE_BUFFER_SIZE = 600;

// Inflates one of the program's packed streams (packedSize bytes at packed)
// into block, capacity bytes (whole 2048-byte output buffers) that the output
// cannot run past. Returns the inflater's result; sink says where the output
// ended and whether it overflowed (it is then not to be used).
int32_t inflatePacked(const uint8_t* packed, uint32_t packedSize, uint8_t* block, uint32_t capacity,
                      MemorySink& sink);
// Inflates the block into Session.resourceBlock; headerCorrupt on failure.
void loadResourceBlock();
// Gives the block back (the catalogue has no texts afterwards).
void releaseResourceBlock();
