#include "container/abort.h"

#include "container/fixed_texts.h"
#include "platform/platform.h"

AbortFrame* abortFrame = nullptr;
int32_t abortCode = 0;

void enterAbortFrame(AbortFrame* frame) {
    frame->outer = abortFrame;
    abortFrame = frame;
}

void leaveAbortFrame(AbortFrame* frame) { abortFrame = frame->outer; }

void raiseAbort(int32_t code) {
    abortCode = code;
    ABORT_LONGJMP(abortFrame->jump);
}

void fatalError(const char* text) {
    platformMessageBox(text, MB_OK | MB_ICONERROR);
    raiseAbort(AbortFailed);
}

void headerCorrupt() { fatalError(TEXT_HEADER_CORRUPT); }

bool askOkCancel(const char* text, bool warn) {
    return platformMessageBox(text, MB_OKCANCEL | (warn ? MB_ICONEXCLAMATION : 0)) == IDOK;
}
