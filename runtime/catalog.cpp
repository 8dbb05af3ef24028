#include "runtime/catalog.h"

#include "runtime/session.h"

const char* catalogText(uint32_t index) {
    return reinterpret_cast<const char*>(Session.resourceBlock) + RESOURCE_OFFSETS[index];
}

void formatCatalogText(char* text, uint32_t index, const FormatArg* args, uint32_t count) {
    formatText(text, MESSAGE_TEXT_CAPACITY, catalogText(index), args, count);
}
