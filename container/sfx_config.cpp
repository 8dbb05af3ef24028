#include "container/sfx_config.h"

// As built, the stub is incomplete: the builder fills in every field and the
// completeness word. This initialiser is the one place where the marker's
// bytes stand in the program, so the builder finds exactly one block.
SfxConfigRecord SfxConfig = {
    {'Q', 'R', 'D', 0x01, 's', 'f', 'x', 0x02},
    0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, // complete
    8, 0, 0,
    0, // entryPoint
};
