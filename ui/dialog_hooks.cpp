// The dialog side of the platform boundary: what the extraction run asks of
// the dialog. Before the dialog exists there is nothing to paint.
#include "platform/platform.h"
#include "startup/session.h"
#include "ui/busy_loop.h"
#include "ui/dialog_ids.h"
#include "ui/main_dialog.h"

void platformMeterSetPos(uint32_t percent) {
    if (Session.mainWindow)
        SendDlgItemMessageA(static_cast<HWND>(Session.mainWindow), IDC_METER, METER_SETPOS, percent, 0);
}

void platformMeterRepaint() {
    if (!Session.mainWindow) return;
    HWND dialog = static_cast<HWND>(Session.mainWindow);
    HWND meter = GetDlgItem(dialog, IDC_METER);
    if (meter) InvalidateRect(meter, nullptr, FALSE);
    UpdateWindow(dialog);
}

void platformShowCurrentEntry() { showCurrentEntry(); }

bool platformBusyLoop() { return busyLoop(); }

void platformSetWaitCursor(bool waiting) {
    SetCursor(static_cast<HCURSOR>(waiting ? Session.waitCursor : Session.arrowCursor));
}
