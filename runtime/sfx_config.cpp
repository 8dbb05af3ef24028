#include "format/sfx_config.h"

// As built, the stub is incomplete: the builder fills in every field and the
// completeness word. This initialiser is the one place where the marker's
// bytes stand in the program, so the builder finds exactly one block.
//
// The stub only reads the block, so on Windows it lies among the read-only
// data: a writable section of its own would cost the file 512 bytes. It stays
// a non-const object all the same, so that the compiler reads the builder's
// values rather than folding in these initial ones.
#ifdef _WIN32
__attribute__((section(".rdata$config")))
#endif
SfxConfigRecord SfxConfig = {
    {SFX_MARKER_BYTES},
    0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, // complete
    8, 0, 0,
    0, // entryPoint
};
