#include "ui/dialog_template.h"

#include "base/bytes.h"
#include "ui/window.h"

INT_PTR runDialogTemplate(const void* source, uint32_t size, HWND owner, DLGPROC procedure, bool wide) {
    void* copy = platformAlloc(size);
    if (!copy) return 0;
    copyBytes(copy, source, size);
    auto run = wide ? DialogBoxIndirectParamW : DialogBoxIndirectParamA;
    INT_PTR result = run(static_cast<HINSTANCE>(DialogWindow.instance), static_cast<LPCDLGTEMPLATEA>(copy), owner,
                         procedure, 0);
    platformFree(copy);
    return result;
}

void centreOnScreen(HWND dialog) {
    RECT r;
    GetWindowRect(dialog, &r);
    int x = (GetSystemMetrics(SM_CXSCREEN) + r.left - r.right) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) + r.top - r.bottom) / 2;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// Out of line: the main dialog and the meter share it.
__attribute__((noinline)) void repaintNow(HWND window) {
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

void useDialogFont(HWND window) {
    if (window && DialogWindow.font) SendMessageA(window, WM_SETFONT, WPARAM(DialogWindow.font), TRUE);
}
