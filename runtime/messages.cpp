#include "runtime/messages.h"

#include "platform/platform.h"
#include "runtime/fixed_texts.h"
#include "runtime/session.h"

// The answer a quiet run gives, by the box's buttons (the low bits of its
// style): MB_OK, MB_OKCANCEL, MB_ABORTRETRYIGNORE, MB_YESNOCANCEL, MB_YESNO.
// The program shows no other kind.
constexpr uint32_t BUTTONS_MASK = 0xF;
static const uint8_t QUIET_ANSWERS[] = {IDOK, IDCANCEL, IDABORT, IDNO, IDNO};

int32_t messageBoxCaption(const char* text, const char* caption, uint32_t style) {
    logLine(text);
    if (Session.quiet) return QUIET_ANSWERS[style & BUTTONS_MASK];
    return platformMessageBoxCaption(text, caption, style);
}

int32_t messageBox(const char* text, uint32_t style) { return messageBoxCaption(text, TEXT_PRODUCT, style); }

// Room for the longest text a box shows (the intro message) and its line
// end, converted to UTF-8.
constexpr uint32_t LOG_LINE_CAPACITY = 4096;

void openLog(const char* path) {
    Session.logFile = platformCreateFile(path, FILE_OPEN_OR_NEW);
    if (Session.logFile == NO_FILE) return;
    platformSeek(Session.logFile, 0, SEEK_FROM_END);
    logFormat(LOG_STARTED, argText(Session.sfxPath));
}

void logLine(const char* text) { logFormat("%s\n", argText(text)); }

void logFormat(const char* format, FormatArg arg) {
    if (Session.logFile == NO_FILE) return;
    static char line[LOG_LINE_CAPACITY];
    formatText(line, LOG_LINE_CAPACITY, format, &arg, 1);
    if (platformTextToUtf8(line, LOG_LINE_CAPACITY)) platformWrite(Session.logFile, line, textLength(line));
}
