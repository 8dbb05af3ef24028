// The name an entry is written under, in the program's texts (UTF-8 on the
// NT family, ANSI on 9x), from its stored name and its extra fields.
#pragma once

#include "extract/extra_fields.h"

// Replaces the stored name in Session.entryName with the name to write and
// show (Session.displayName), or stops the run when it is unsafe, too long
// or not valid UTF-8 where UTF-8 is declared. The entry's directory header
// tells how the name is stored; a spanned set has none (null), and the
// local header's flags count there.
void takeEntryName(const uint8_t* centralHeader, const ExtraFieldsRecord* fields);
