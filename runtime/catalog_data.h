// The packed catalogue as built: generated at build time from runtime/catalog
// by tools/pack_catalog.py. The texts and the main dialog's template are one
// raw Deflate stream (container/resource_block inflates it at start-up); the
// password dialog's template is a stream of its own, inflated when the
// prompt is shown.
#pragma once

#include "base/types.h"
#include "runtime/catalog.h"

extern const uint32_t RESOURCE_INFLATED_SIZE;
extern const uint32_t RESOURCE_PACKED_SIZE;
extern const uint8_t RESOURCE_PACKED[];

extern const uint32_t PASSWORD_TEMPLATE_SIZE;
extern const uint32_t PASSWORD_TEMPLATE_PACKED_SIZE;
extern const uint8_t PASSWORD_TEMPLATE_PACKED[];
