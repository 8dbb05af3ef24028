// The archive manager's command line, made from its registered open command.
#pragma once

#include "base/types.h"

// Composes the command line from the registered open command: its program part
// (a quoted program path kept whole with its quotes), a space and the quoted
// own path; for a spanned set read as .ZIP pieces the path ends in "zip".
// False when the registered value has no program part or the result would not
// fit capacity; nothing is ever cut.
bool composeManagerCommand(const char* registered, const char* ownPath, bool zipName, char* command,
                           uint32_t capacity, char* program, uint32_t programCapacity);
