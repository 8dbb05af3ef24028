#include "runtime/abort.h"

#include "platform/platform.h"
#include "runtime/catalog.h"
#include "runtime/fixed_texts.h"
#include "runtime/messages.h"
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

// ---- Which refusal ends with which code --------------------------------------

// A refusal's exit code, by the catalogue text that reports it. A text that is
// not listed reports a program or archive that is damaged or unsupported
// (AbortFailed). A new refusal with a text of its own gets a row here.
struct RefusalCode {
    uint8_t catalogIndex;
    uint8_t code;
};
static const RefusalCode REFUSAL_CODES[] = {
    {CATALOG_UNSAFE_NAME, AbortUnsafeName},
    {CATALOG_PATH_TOO_LONG, AbortCannotWrite},
    {CATALOG_CANNOT_CREATE_FILE, AbortCannotWrite},
    {CATALOG_CANNOT_CREATE_FOLDER, AbortCannotWrite},
    {CATALOG_WRITE_ERROR, AbortCannotWrite},
    {CATALOG_INVALID_DRIVE, AbortCannotWrite},
    {CATALOG_NO_PASSWORD, AbortPassword},
    {CATALOG_WRONG_PASSWORD, AbortPassword},
};

int32_t exitCodeOf(uint32_t catalogIndex) {
    for (const RefusalCode& refusal : REFUSAL_CODES)
        if (refusal.catalogIndex == catalogIndex) return refusal.code;
    return AbortFailed;
}

// ---- The error box and the abort ----------------------------------------------

[[noreturn]] static void failWith(int32_t code, const char* text) {
    messageBox(text, MB_OK | MB_ICONERROR);
    raiseAbort(code);
}

void fatalMessage(uint32_t catalogIndex, const char* text) { failWith(exitCodeOf(catalogIndex), text); }

void fatalText(uint32_t catalogIndex) { fatalMessage(catalogIndex, catalogText(catalogIndex)); }

void fatalCatalogText(uint32_t index, const FormatArg* args, uint32_t count) {
    char text[MESSAGE_TEXT_CAPACITY];
    formatCatalogText(text, index, args, count);
    fatalMessage(index, text);
}

void fatalNamed(uint32_t index, const char* name) {
    FormatArg arg = argText(name);
    fatalCatalogText(index, &arg, 1);
}

void fatalError(const char* text) { failWith(AbortFailed, text); }

void headerCorrupt() { fatalError(TEXT_HEADER_CORRUPT); }

bool askOkCancel(const char* text, bool warn) {
    return messageBox(text, MB_OKCANCEL | (warn ? MB_ICONEXCLAMATION : 0)) == IDOK;
}
