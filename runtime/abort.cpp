#include "runtime/abort.h"

#include "platform/platform.h"
#include "runtime/catalog.h"
#include "runtime/fixed_texts.h"
#include "runtime/session.h"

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

void fatalCatalogText(uint32_t index, const FormatArg* args, uint32_t count) {
    formatText(Session.messageText, MESSAGE_TEXT_CAPACITY, catalogText(index), args, count);
    fatalError(Session.messageText);
}

void fatalNamed(uint32_t index, const char* name) {
    FormatArg arg = argText(name);
    fatalCatalogText(index, &arg, 1);
}

bool askOkCancel(const char* text, bool warn) {
    return platformMessageBox(text, MB_OKCANCEL | (warn ? MB_ICONEXCLAMATION : 0)) == IDOK;
}
