// What the extraction asks of whoever shows it: the dialog on Windows (ui/),
// the test double on the host (platform/host). The run reports its progress
// and the entry it is writing, lets the user interrupt it and shows the wait
// cursor.
#pragma once

#include "base/types.h"

// Sends the meter its position (0..100) and repaints it at once.
void platformMeterSetPos(uint32_t percent);
// Announces the entry whose data is about to be written, by its display
// name (the status line; the text is copied).
void platformShowCurrentEntry(const char* name);
// Called after every write and after every entry; true when the user
// confirmed the abort question. The stub runs a pass of its busy loop only
// when some time has gone by since the last one.
bool platformBusyLoop();
// Wait cursor during a run, arrow cursor after it.
void platformSetWaitCursor(bool waiting);
// Registers the window class "Meter" for the module instance (ui/meter) when
// the dialog sets up its handles (ui/window); the result is not needed.
bool platformRegisterMeterClass(void* instance);
