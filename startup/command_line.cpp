// The command line. The switches a script gives (/quiet, /overwrite, /log
// FILE, /?) come first and are fixed words. Then the AUTO and NOAUTO switches,
// whose keywords are catalogue texts, so a translated catalogue translates
// them too: only the first '-' or '/' of the rest is looked at, and whatever
// follows AUTO is the folder, spaces and all, unless it is quoted. Any other
// switch makes the command line wrong.
#include "startup/command_line.h"

#include "base/bytes.h"
#include "runtime/catalog.h"
#include "runtime/messages.h"
#include "runtime/session.h"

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

// ---- The arguments for the program run after unpacking -------------------------

char* findWord(char* tail, const char* word) {
    uint32_t length = textLength(word);
    for (char* p = tail; *p; ++p)
        // A match stops short of the tail's end, so the byte after it exists.
        if ((p == tail || p[-1] == ' ') && sameBytes(p, word, length) && (p[length] == 0 || p[length] == ' '))
            return p;
    return nullptr;
}

const char* cutForwardedArguments(char* tail) {
    char* p = findWord(tail, "--");
    if (!p) return "";
    const char* rest = p + 2;
    while (*rest == ' ') ++rest;
    while (p > tail && p[-1] == ' ') --p;
    *p = 0;
    return rest;
}

// ---- The leading switches ------------------------------------------------------

// Each switch: its word, and the setting (a bool) it turns on, by its place
// in the record; the log switch turns none on: it takes its file. The words
// are held in the table itself, not pointed to (each pointer would be an
// entry of the 32-bit stub's relocation table).
struct LeadingSwitch {
    char word[sizeof "OVERWRITE"]; // the longest
    uint8_t setting;
};
enum : uint32_t { SWITCH_QUIET, SWITCH_OVERWRITE, SWITCH_LOG, SWITCH_USAGE, SWITCH_COUNT };
static const LeadingSwitch LEADING_SWITCHES[SWITCH_COUNT] = {
    {"QUIET", offsetof(SettingsRecord, quiet)},
    {"OVERWRITE", offsetof(SettingsRecord, overwrite)},
    {"LOG", 0},
    {"?", offsetof(SettingsRecord, usageAsked)},
};

// The end of the word at text when it is keyword in any case, else null.
static char* matchWord(char* text, const char* keyword) {
    for (; *keyword; ++text, ++keyword) {
        char c = *text;
        if (c >= 'a' && c <= 'z') c = char(c & UPPER_CASE_MASK);
        if (c != *keyword) return nullptr;
    }
    return *text == ' ' || *text == 0 ? text : nullptr;
}

// Opens the log named by the word at text (quoted when it holds spaces);
// returns the text after it. A missing name makes the command line wrong.
static char* takeLogFile(char* text, SettingsRecord& settings) {
    while (*text == ' ') ++text;
    char end = ' ';
    if (*text == '"') {
        end = '"';
        ++text;
    }
    char* p = text;
    while (*p && *p != end) ++p;
    char saved = *p;
    *p = 0;
    if (*text) openLog(text);
    else settings.commandLineWrong = true;
    *p = saved;
    return saved == '"' ? p + 1 : p;
}

char* parseLeadingSwitches(char* tail, SettingsRecord& settings) {
    for (;;) {
        while (*tail == ' ') ++tail;
        if (!isSwitchPrefix(*tail)) return tail;
        uint32_t which = 0;
        char* end = nullptr;
        while (which < SWITCH_COUNT && !(end = matchWord(tail + 1, LEADING_SWITCHES[which].word))) ++which;
        if (which == SWITCH_COUNT) return tail;
        if (which == SWITCH_LOG) end = takeLogFile(end, settings);
        else settingAt(settings, LEADING_SWITCHES[which].setting) = true;
        tail = end;
    }
}

// ---- AUTO and NOAUTO -------------------------------------------------------------

// Takes the folder that follows AUTO. A folder of more than 260 characters
// cannot be created or opened, and taking part of it would extract somewhere
// the user did not name: the command line is wrong.
static void takeFolder(const char* text, SettingsRecord& settings) {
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
        settings.commandLineWrong = true;
        return;
    }
    copyText(settings.unzipFolder, folder, PATH_CAPACITY);
}

void parseCommandLine(char* tail, SettingsRecord& settings) {
    const char* autoKeyword = catalogText(CATALOG_AUTO);
    const char* noautoKeyword = catalogText(CATALOG_NOAUTO);
    uint32_t autoLength = textLength(autoKeyword);

    char* p = tail;
    while (*p && !isSwitchPrefix(*p))
        ++p;
    if (!*p) return;
    ++p;

    for (char* c = p; *c && *c != ' '; ++c)
        *c = char(uint8_t(*c) & UPPER_CASE_MASK);

    if (beginsWith(p, noautoKeyword)) {
        settings.autoMode = false;
        return;
    }
    // Also a word too short for either keyword.
    if (!beginsWith(p, autoKeyword)) {
        settings.commandLineWrong = true;
        return;
    }

    settings.autoMode = true;
    p += autoLength;
    while (*p == ' ')
        ++p;
    if (!*p) return;
    takeFolder(p, settings);
}
