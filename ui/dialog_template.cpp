#include "ui/dialog_template.h"

#include "base/bytes.h"
#include "ui/window.h"

INT_PTR runDialogTemplate(const void* source, uint32_t size, HWND owner, DLGPROC procedure, bool wide) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    void* locked = block ? GlobalLock(block) : nullptr;
    INT_PTR result = 0;
    if (locked) {
        copyBytes(locked, source, size);
        auto run = wide ? DialogBoxIndirectParamW : DialogBoxIndirectParamA;
        result = run(static_cast<HINSTANCE>(DialogWindow.instance), static_cast<LPCDLGTEMPLATEA>(locked), owner,
                     procedure, 0);
        GlobalUnlock(block);
    }
    if (block) GlobalFree(block);
    return result;
}

void centreOnScreen(HWND dialog) {
    RECT r;
    GetWindowRect(dialog, &r);
    int x = (GetSystemMetrics(SM_CXSCREEN) + r.left - r.right) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) + r.top - r.bottom) / 2;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void useDialogFont(HWND window) {
    if (window && DialogWindow.font) SendMessageA(window, WM_SETFONT, WPARAM(DialogWindow.font), TRUE);
}
