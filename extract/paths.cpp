#include "extract/paths.h"

#include "base/bytes.h"
#include "platform/platform.h"

const char* lastComponent(const char* path) {
    const char* last = path;
    if (!path[0]) return last;
    for (const char* p = nextCharacter(path); *p; p = nextCharacter(p))
        if (isSeparator(*p)) last = p + 1;
    return last;
}

bool endsWithSeparator(const char* text) {
    bool separator = false;
    for (const char* p = text; *p; p = nextCharacter(p))
        separator = isSeparator(*p);
    return separator;
}

void appendSeparator(char* text, uint32_t capacity) {
    if (text[0] && endsWithSeparator(text)) return;
    appendText(text, "\\", capacity);
}

bool pathExists(const char* path, bool* folderFlag) {
    return platformPathExists(path, folderFlag);
}

// Drive types 0 (unknown) and 1 (no root folder) mean there is no such drive.
constexpr uint32_t DRIVE_NO_ROOT = 1;

bool driveIsValid(const char* path) {
    char root[4] = {path[0], ':', '\\', 0};
    return platformDriveType(root) > DRIVE_NO_ROOT;
}
