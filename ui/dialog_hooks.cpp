// What the extraction run asks of the dialog: the meter's position and
// repaint, the status line, the busy loop and the cursor. Before the main
// dialog exists (Session.mainWindow none) there is nothing to show, and each
// hook leaves the screen alone.
#include "platform/platform.h"

#include "startup/session.h"
#include "ui/meter.h"

static HWND meterWindow() {
    return Session.mainWindow ? GetDlgItem(static_cast<HWND>(Session.mainWindow), IDC_METER) : nullptr;
}

void platformMeterSetPos(uint32_t percent) {
    HWND meter = meterWindow();
    if (meter) SendMessageA(meter, METER_SETPOS, percent, 0);
}

void platformMeterRepaint() {
    HWND meter = meterWindow();
    if (!meter) return;
    InvalidateRect(meter, nullptr, FALSE);
    UpdateWindow(meter);
}

// The status line belongs to the main dialog; without it no entry is shown.
void platformShowCurrentEntry() {}

// The busy loop serves the main dialog's messages during a run; without the
// dialog there are none, and nobody can ask to abort.
bool platformBusyLoop() { return false; }

void platformSetWaitCursor(bool waiting) {
    SetCursor(static_cast<HCURSOR>(waiting ? Session.waitCursor : Session.arrowCursor));
}
