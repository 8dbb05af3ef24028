#include "ui/password_prompt.h"

#include "base/bytes.h"
#include "container/resource_block.h"
#include "inflate/inflate.h"
#include "inflate/memory_stream.h"
#include "runtime/abort.h"
#include "runtime/fixed_texts.h"
#include "runtime/session.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_template.h"

// The template is inflated into one whole output buffer, so that even a
// damaged stream cannot write past the block; the dialog gets its first
// PASSWORD_TEMPLATE_BUFFER_SIZE bytes.
constexpr uint32_t PASSWORD_WORK_BLOCK = OUTPUT_BUFFER_SIZE;
static_assert(PASSWORD_WORK_BLOCK >= PASSWORD_TEMPLATE_BUFFER_SIZE, "the template fits the work block");
// 254 characters and the terminator.
constexpr uint32_t PASSWORD_CAPACITY = 255;

// Zeroes a block that held a password. The empty barrier makes the block
// count as read afterwards, so the compiler cannot drop the stores as dead.
static void wipe(void* block, uint32_t n) {
    fillBytes(block, 0, n);
    __asm__ __volatile__("" : : "r"(block) : "memory");
}

// Overwrites the held password before its memory goes back to the heap.
static void forgetPassword() {
    if (!Session.password) return;
    wipe(Session.password, textLength(Session.password));
    platformFree(Session.password);
    Session.password = nullptr;
}

static bool confirmPassword(HWND dialog) {
    // The count the call gives: nothing is read from the buffer past it, and
    // a failed call counts none.
    char typed[PASSWORD_CAPACITY];
    uint32_t length = GetDlgItemTextA(dialog, IDC_PASSWORD, typed, sizeof typed);
    if (length == 0) return false;
    forgetPassword();
    char* block = static_cast<char*>(platformAlloc(length + 1));
    if (block) {
        copyBytes(block, typed, length);
        Session.password = block;
    }
    wipe(typed, sizeof typed);
    return block != nullptr;
}

INT_PTR CALLBACK passwordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        useDialogFont(dialog);
        centreOnScreen(dialog);
        return TRUE;
    case WM_SETFONT:
        useDialogFont(GetDlgItem(dialog, IDC_PASSWORD));
        return FALSE;
    case WM_COMMAND:
        if (wParam == IDOK) {
            if (confirmPassword(dialog)) EndDialog(dialog, 1);
            return TRUE;
        }
        if (wParam == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

bool askPassword(HWND owner) {
    uint8_t* work = static_cast<uint8_t*>(platformAlloc(PASSWORD_WORK_BLOCK));
    if (!work) fatalError(TEXT_NO_MEMORY_FOR_RESOURCES);
    MemorySink sink;
    inflatePacked(PASSWORD_TEMPLATE_PACKED, PASSWORD_TEMPLATE_PACKED_SIZE, work, PASSWORD_WORK_BLOCK, sink);
    if (sink.overflowed) headerCorrupt();

    INT_PTR result = runDialogTemplate(work, PASSWORD_TEMPLATE_BUFFER_SIZE, owner, passwordDialogProc, false);
    platformFree(work);
    // Cancel, or no copy of the template: the run does not go ahead. The
    // system's failure value lets it go ahead with the password held.
    return result != 0;
}
