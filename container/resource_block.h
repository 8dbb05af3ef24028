// The compressed resource block: the catalogue texts and the main dialog
// template as one raw Deflate stream in the stub's data, with the offset table
// of the inflated block. loadResourceBlock inflates it once at start-up.
#pragma once

#include "base/types.h"

constexpr uint32_t RESOURCE_ENTRY_COUNT = 53;
// The work buffer, whose last two bytes are guards that an overlong inflate
// would overwrite.
constexpr uint32_t RESOURCE_BUFFER_SIZE = 5619;
constexpr uint32_t RESOURCE_GUARD_OFFSET = 5617;

// Generated at build time from container/catalog.
extern const uint32_t RESOURCE_OFFSETS[RESOURCE_ENTRY_COUNT];
extern const uint32_t RESOURCE_INFLATED_SIZE;
extern const uint32_t RESOURCE_PACKED_SIZE;
extern const uint8_t RESOURCE_PACKED[];

// The password dialog's template, a raw Deflate stream of its own; the prompt
// inflates it into a zeroed block of PASSWORD_TEMPLATE_BUFFER_SIZE bytes.
constexpr uint32_t PASSWORD_TEMPLATE_BUFFER_SIZE = 600;
extern const uint32_t PASSWORD_TEMPLATE_SIZE;
extern const uint32_t PASSWORD_TEMPLATE_PACKED_SIZE;
extern const uint8_t PASSWORD_TEMPLATE_PACKED[];

// Inflates the block into Session.resourceBlock; headerCorrupt on failure.
void loadResourceBlock();
