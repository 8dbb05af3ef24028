// The header text that the builder writes between the stub and the archive:
// the strings of HeaderTextRecord (runtime/settings.h), read at start-up into
// the settings under construction.
#pragma once

#include "runtime/settings.h"

// Fills header with the header strings (leaves it empty when there are
// none), as settings' flags say: whether the archive is a spanned set, whether
// the caption is taken, whether a program runs after unpacking. A block that
// does not fit is refused as a damaged header, leaving header as it was.
void readHeaderText(const SettingsRecord& settings, HeaderTextRecord& header);
