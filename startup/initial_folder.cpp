#include "startup/initial_folder.h"

#include "base/bytes.h"
#include "platform/platform.h"
#include "runtime/catalog.h"
#include "runtime/session.h"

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

// An environment variable qualifies when it is set, not empty, fits a path
// and has no unsupported character. A longer value is no usable folder.
static bool envFolderCandidate(const char* name, char* buffer) {
    uint32_t n = platformEnvironmentVariable(name, buffer, PATH_CHARACTERS + 1);
    if (n == 0 || n > PATH_CHARACTERS || !platformAnsiToText(buffer, PATH_CAPACITY)) return false;
    return !hasUnsupportedChars(buffer);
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
    char work[CANDIDATE_CAPACITY] = {};
    if (!envFolderCandidate("TMP", work) && !envFolderCandidate("TEMP", work) &&
        !windowsTempCandidate(work))
        return false;
    stripTrailingSeparator(work);
    if (textLength(work) >= PATH_CAPACITY) return false;
    copyText(target, work, PATH_CAPACITY);
    return true;
}

void resolveInitialFolder(char* folder) {
    if (!folder[0]) {
        defaultUnzipFolder(folder);
    } else if (folder[0] == '.' && !folder[1]) {
        char current[PATH_CAPACITY];
        uint32_t n = platformCurrentFolder(current, PATH_CHARACTERS + 1);
        if (n > 0 && n <= PATH_CHARACTERS && platformAnsiToText(current, PATH_CAPACITY))
            copyText(folder, current, PATH_CAPACITY);
    }
}
