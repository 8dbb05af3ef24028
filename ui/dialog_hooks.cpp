// The dialog side of the platform boundary: what the extraction run asks of
// the dialog, and the program's boxes, which the dialog owns while it exists.
// Before the dialog exists there is nothing to paint.
#include "platform/dialog_hooks.h"

#include "platform/platform.h"
#include "platform/win32/wide_text.h"
#include "ui/busy_loop.h"
#include "ui/dialog_ids.h"
#include "ui/main_dialog.h"
#include "ui/window.h"

int32_t platformMessageBoxCaption(const char* text, const char* caption, uint32_t style) {
    return showMessageBox(static_cast<HWND>(DialogWindow.mainWindow), text, caption, style);
}

void platformMeterSetPos(uint32_t percent) {
    if (DialogWindow.mainWindow)
        SendDlgItemMessageA(static_cast<HWND>(DialogWindow.mainWindow), IDC_METER, METER_SETPOS, percent, 0);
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

void platformSetWaitCursor(bool waiting) { SetCursor(LoadCursorA(nullptr, waiting ? IDC_WAIT : IDC_ARROW)); }
