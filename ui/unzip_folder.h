// The Browse command: the system's folder browser fills the Unzip-to field.
#pragma once

#include "platform/platform.h"
#include "ui/window.h"

// window: the dialogs' record, which holds the shell library's entries.
void browseForFolder(HWND dialog, const DialogWindowRecord& window);
