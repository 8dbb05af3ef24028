// Finding and trusting the payload: the container open sequence.
#pragma once

#include "runtime/settings.h"

// Returns only when the container is usable: the archive file open on the
// program's own file, the catalogue loaded, and in settings (under
// construction, its flags decoded) whether the archive is read as a spanned
// set and the header strings. Every failure shows its message and raises the
// abort.
void openContainer(SettingsRecord& settings);
