#include "runtime/catalog.h"

#include "runtime/session.h"

const char* catalogText(uint32_t index) {
    return reinterpret_cast<const char*>(Session.resourceBlock) + RESOURCE_OFFSETS[index];
}
