// The main dialog: the one window of the program. The Unzip command runs the
// whole extraction inside its own handler.
#pragma once

#include "platform/platform.h"

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// "Unzipping <last component of the entry last announced>" within capacity;
// a name too long for it keeps its end, behind "...".
void unzippingText(char* buffer, uint32_t capacity);
// Announces the entry whose data begins, by its display name (the status
// line, while the meter is hidden; the meter's caption paints it too).
void showCurrentEntry(const char* name);
void showHelp();
