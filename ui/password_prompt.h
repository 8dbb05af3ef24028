// The password prompt, shown before a run when the archive is encrypted. Its
// template is kept compressed and inflated each time the prompt is needed.
#pragma once

#include "platform/platform.h"

// Shows the prompt; true when the run may go ahead (OK pressed), false when
// the user cancelled.
bool askPassword(HWND owner);
INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
