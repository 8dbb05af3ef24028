// The one platform function the stub's name rules (extract/safe_names) ask
// of the builder, which runs them as the stub does on the NT family: names
// are UTF-8 there, and no byte leads a double-byte character. It belongs to
// the tool itself and not to its library, whose tests link the host
// platform's own.
#include "platform/platform.h"

bool platformLeadByte(uint8_t) { return false; }
