// The Run button: hands this file to the archive manager registered for its
// own file type, if one is installed.
#pragma once

#include "base/types.h"
#include "runtime/settings.h"

// True when the manager was started (the dialog then ends).
bool runArchiveManager(const SettingsRecord& settings);
