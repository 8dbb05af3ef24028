// The name an entry is written under, in the program's texts (UTF-8 on the
// NT family, ANSI on 9x), from its stored name and its extra fields.
#pragma once

#include "extract/entry.h"

// Sets the entry's display name from its stored name, its directory header
// (entry.centralHeader, which tells how the name is stored) and fields, or
// stops the run when it is unsafe, too long or not valid UTF-8 where UTF-8
// is declared.
void takeEntryName(Entry& entry, const ExtraFieldsRecord& fields);
