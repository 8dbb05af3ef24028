// The dialog side of the platform boundary: what the extraction run asks of
// the dialog. Before the dialog exists there is nothing to paint.
#include "platform/dialog_hooks.h"

#include "platform/platform.h"
#include "runtime/session.h"
#include "ui/busy_loop.h"
#include "ui/dialog_ids.h"
#include "ui/main_dialog.h"

void platformMeterSetPos(uint32_t percent) {
    if (Session.mainWindow)
        SendDlgItemMessageA(static_cast<HWND>(Session.mainWindow), IDC_METER, METER_SETPOS, percent, 0);
}

void platformShowCurrentEntry(const char* name) { showCurrentEntry(name); }

// A pass looks at the message queue, which under some systems is a round trip
// to another process, and on an empty queue gives up the time slice: after
// every 2 KiB written that was most of the run's time. A pass when 30 ms have
// gone by keeps the dialog painted and answering (a key or click is asked
// about within that time) at a cost too small to see.
constexpr DWORD BUSY_LOOP_INTERVAL_MS = 30;

bool platformBusyLoop() {
    static DWORD lastPass;
    DWORD now = GetTickCount();
    if (now - lastPass < BUSY_LOOP_INTERVAL_MS) return false;
    lastPass = now;
    return busyLoop();
}

void platformSetWaitCursor(bool waiting) {
    SetCursor(static_cast<HCURSOR>(waiting ? Session.waitCursor : Session.arrowCursor));
}
