// The main dialog: the one window of the program. The Unzip command runs the
// whole extraction inside its own handler.
#pragma once

#include "platform/platform.h"

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// "Unzipping <last component of Session.displayName>" within capacity; a name
// too long for it keeps its end, behind "...".
void unzippingText(char* buffer, uint32_t capacity);
// Announces the entry whose data begins (the status line, while the meter is hidden).
void showCurrentEntry();
void showHelp();
