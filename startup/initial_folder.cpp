#include "startup/initial_folder.h"

#include "base/bytes.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/fixed_texts.h"
#include "runtime/messages.h"
#include "runtime/session.h"
#include "runtime/settings.h"

// Candidates are built in a buffer a little larger than a path.
constexpr uint32_t CANDIDATE_CAPACITY = PATH_CAPACITY + 8;
constexpr uint32_t WINDOWS_FOLDER_CAPACITY = 250;

bool hasUnsupportedChars(const char* path) {
    if (!path) return false;
    for (const char* p = path; *p;) {
        const char* next = nextCharacter(p);
        if (next - p > 1 && (isSeparator(p[0]) || isSeparator(p[1]))) return true;
        p = next;
    }
    return false;
}

void stripTrailingSeparator(char* path) {
    uint32_t n = textLength(path);
    if (n > 2 && path[n - 1] == '\\' && path[n - 2] != '\\' && path[n - 2] != ':') path[n - 1] = 0;
}

bool expandVariables(char* folder) {
    char expanded[PATH_CAPACITY];
    if (!platformExpandVariables(folder, expanded, PATH_CAPACITY) || platformTextUnits(expanded) > PATH_CHARACTERS)
        return false;
    // A variable that is not set stays as it was written, a name between two
    // '%' ('%' is never part of a double-byte character).
    const char* opened = nullptr;
    for (const char* p = expanded; *p; ++p) {
        if (*p != '%') continue;
        if (opened && p > opened + 1) return false;
        opened = p;
    }
    copyText(folder, expanded, PATH_CAPACITY);
    return true;
}

// An environment variable qualifies when it is set, not empty, fits a path
// and has no unsupported character. A longer value is no usable folder.
static bool envFolderCandidate(const char* variable, char* buffer) {
    copyText(buffer, variable, PATH_CAPACITY);
    return expandVariables(buffer) && !hasUnsupportedChars(buffer);
}

// Makes sure buffer\TEMP exists as a folder, creating it when nothing has that name.
static bool ensureTempSubfolder(char* buffer) {
    uint32_t n = textLength(buffer);
    if (n == 0 || !isSeparator(buffer[n - 1])) appendText(buffer, "\\", CANDIDATE_CAPACITY);
    appendText(buffer, catalogText(CATALOG_TEMP), CANDIDATE_CAPACITY);
    bool isFolder = false;
    if (!platformPathExists(buffer, &isFolder)) return platformCreateFolder(buffer);
    return isFolder;
}

static bool windowsTempCandidate(char* buffer) {
    uint32_t n = platformWindowsFolder(buffer, WINDOWS_FOLDER_CAPACITY);
    if (n == 0 || n >= WINDOWS_FOLDER_CAPACITY || !platformAnsiToText(buffer, PATH_CAPACITY)) return false;
    if (!ensureTempSubfolder(buffer)) return false;
    return !hasUnsupportedChars(buffer);
}

bool defaultUnzipFolder(char* target) {
    // Every candidate writes a whole text before it is read.
    char work[CANDIDATE_CAPACITY];
    if (!envFolderCandidate("%TMP%", work) && !envFolderCandidate("%TEMP%", work) &&
        !windowsTempCandidate(work))
        return false;
    stripTrailingSeparator(work);
    if (textLength(work) >= PATH_CAPACITY) return false;
    copyText(target, work, PATH_CAPACITY);
    return true;
}

bool resolveInitialFolder(char* folder) {
    if (!folder[0]) {
        defaultUnzipFolder(folder);
    } else if (folder[0] == '.' && !folder[1]) {
        char current[PATH_CAPACITY];
        uint32_t n = platformCurrentFolder(current, PATH_CHARACTERS + 1);
        if (n > 0 && n <= PATH_CHARACTERS && platformAnsiToText(current, PATH_CAPACITY))
            copyText(folder, current, PATH_CAPACITY);
    } else if (!expandVariables(folder)) {
        folder[0] = 0;
        messageBox(TEXT_UNSUPPORTED_FOLDER, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

bool settleUnzipFolder(const SettingsRecord& settings, char* folder) {
    copyText(folder, settings.unzipFolder, PATH_CAPACITY);
    return resolveInitialFolder(folder);
}

int32_t refuseUnzipFolder(const char* folder) {
    const char* refusal = !folder[0]                  ? catalogText(CATALOG_NO_FOLDER)
                          : hasUnsupportedChars(folder) ? TEXT_UNSUPPORTED_FOLDER
                                                        : nullptr;
    if (!refusal) return 0;
    messageBox(refusal, MB_OK | MB_ICONERROR);
    return AbortCommandLine;
}
