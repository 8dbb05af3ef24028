#include "container/catalog.h"

#include "container/resource_block.h"
#include "startup/session.h"

const char* catalogText(uint32_t index) {
    return reinterpret_cast<const char*>(Session.resourceBlock) + RESOURCE_OFFSETS[index];
}
