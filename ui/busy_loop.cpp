#include "ui/busy_loop.h"

#include "platform/dialog_hooks.h"
#include "platform/platform.h"
#include "runtime/catalog.h"
#include "runtime/messages.h"
#include "ui/window.h"

static bool isAbortCandidate(const MSG& message) {
    switch (message.message) {
    case WM_KEYDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return true;
    case WM_CHAR:
        return (uint32_t(message.lParam) & 0x80000000u) != 0;
    default:
        return false;
    }
}

bool busyLoop() {
    MSG message;
    HWND dialog = static_cast<HWND>(DialogWindow.mainWindow);
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        switch (message.message) {
        case WM_SETCURSOR:
        case WM_NCMOUSEMOVE:
        case WM_MOUSEMOVE:
            platformSetWaitCursor(true);
            continue;
        }
        if (!isAbortCandidate(message)) {
            // A character that is not one is dropped; the rest goes its way.
            if (message.message != WM_CHAR) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            continue;
        }
        // A key or click: asked about only when it belongs to the dialog or one
        // of its controls, and never dispatched.
        if (dialog && (message.hwnd == dialog || GetParent(message.hwnd) == dialog))
            return messageBox(catalogText(CATALOG_ABORT_QUESTION),
                                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    }
    return false;
}
