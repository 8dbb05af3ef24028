// What the main dialog and the password prompt share as Windows dialogs: a
// modal dialog made from a template in memory, centred on the screen, in the
// font of the double-byte code pages where the system uses one of them.
#pragma once

#include "platform/platform.h"

// Runs the modal dialog of the template's first size bytes, from a copy in
// the program's own memory that lives as long as the dialog (the system may
// keep pointing into it; a template needs no movable global block since
// 32-bit Windows); the wide function makes wide controls. Returns the dialog's result, 0 when the copy could not be made,
// or -1 when the system could not make the dialog.
INT_PTR runDialogTemplate(const void* source, uint32_t size, HWND owner, DLGPROC procedure, bool wide);
void centreOnScreen(HWND dialog);
// Paints window (all of it) at once, before the next message is taken.
void repaintNow(HWND window);
// Gives window the double-byte font, when there is one.
void useDialogFont(HWND window);
