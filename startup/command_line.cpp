// The command line's AUTO and NOAUTO switches. The keywords are catalogue
// texts, so a translated catalogue translates the switches too. Only the first
// '-' or '/' of the tail is looked at; whatever follows AUTO is the folder,
// spaces and all, unless it is quoted.
#include "startup/command_line.h"

#include "base/bytes.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "runtime/settings.h"

// Clearing bit 5 upper-cases ASCII letters; other bytes of the word change too.
constexpr uint8_t UPPER_CASE_MASK = 0xDF;

static bool isSwitchPrefix(char c) {
    return c == '-' || c == '/';
}

// True when text begins with all characters of keyword.
static bool beginsWith(const char* text, const char* keyword) {
    for (; *keyword; ++text, ++keyword)
        if (*text != *keyword) return false;
    return true;
}

// Takes the folder that follows AUTO. A folder of more than 260 characters
// cannot be created or opened; taking part of it would extract somewhere the
// user did not name, so the folder stays as it was and the dialog waits for the
// user instead of extracting unattended.
static void takeFolder(const char* text) {
    bool quoted = *text == '"';
    if (quoted) ++text;
    uint32_t length = 0;
    while (text[length] && !(quoted && text[length] == '"'))
        ++length;
    char folder[PATH_CAPACITY];
    if (length < PATH_CAPACITY) {
        copyBytes(folder, text, length);
        folder[length] = 0;
    }
    if (length >= PATH_CAPACITY || platformTextUnits(folder) > PATH_CHARACTERS) {
        Settings.autoMode = false;
        return;
    }
    copyText(Settings.unzipFolder, folder, PATH_CAPACITY);
}

void parseCommandLine(char* tail) {
    const char* autoKeyword = catalogText(CATALOG_AUTO);
    const char* noautoKeyword = catalogText(CATALOG_NOAUTO);
    uint32_t autoLength = textLength(autoKeyword);
    uint32_t noautoLength = textLength(noautoKeyword);
    uint32_t minimumLength = autoLength < noautoLength ? autoLength : noautoLength;

    char* p = tail;
    while (*p && !isSwitchPrefix(*p))
        ++p;
    if (!*p) return;
    ++p;
    if (textLength(p) < minimumLength) return;

    for (char* c = p; *c && *c != ' '; ++c)
        *c = char(uint8_t(*c) & UPPER_CASE_MASK);

    if (beginsWith(p, noautoKeyword)) {
        Settings.autoMode = false;
        return;
    }
    if (!beginsWith(p, autoKeyword)) return;

    Settings.autoMode = true;
    p += autoLength;
    while (*p == ' ')
        ++p;
    if (!*p) return;
    takeFolder(p);
}
