// The drive that takes the disks is the one the program was started from, and
// every piece bears the program's own file name with ".EXE" or ".ZIP".
#include "extract/spanned.h"

#include "base/bytes.h"
#include "extract/archive_file.h"
#include "platform/platform.h"
#include "runtime/abort.h"
#include "runtime/catalog.h"
#include "runtime/messages.h"
#include "runtime/session.h"

static const char LABEL_PREFIX[] = "PKBACK#";
constexpr uint32_t LABEL_PREFIX_LENGTH = sizeof LABEL_PREFIX - 1;
// 65535 is no disk number, as the label's digits are taken modulo 65536.
constexpr uint32_t DISK_NUMBER_LIMIT = 65536;
constexpr uint32_t DISK_NUMBER_NONE = 65535;

static bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A label of the set reads "PKBACK#", then somewhere a blank or a period, and
// after it the first run of digits: "PKBACK# 001" is disk 1.
uint32_t readDiskNumber(char drive) {
    char root[4] = {drive, ':', '\\', 0};
    char label[VOLUME_LABEL_CAPACITY];
    if (!platformVolumeLabel(root, label, VOLUME_LABEL_CAPACITY)) return NO_DISK;
    if (textLength(label) < LABEL_PREFIX_LENGTH || !sameBytes(label, LABEL_PREFIX, LABEL_PREFIX_LENGTH))
        return NO_DISK;
    const char* p = label;
    while (*p && *p != ' ' && *p != '.') ++p;
    while (*p && !isDigit(*p)) ++p;
    if (!*p) return NO_DISK;
    uint32_t number = 0;
    for (; isDigit(*p); ++p) number = (number * 10 + uint32_t(*p - '0')) % DISK_NUMBER_LIMIT;
    return number == DISK_NUMBER_NONE ? NO_DISK : number;
}

// The piece's path: the program's path with the extension of its file name
// replaced. A '.' in a folder name is no extension; a file name without one
// gets the piece's extension appended (the program's own path has one).
static void piecePath(char* path, bool exeName) {
    copyText(path, Session.sfxPath, PATH_CAPACITY);
    char* extension = nullptr;
    for (char* p = path; *p; ++p) {
        if (*p == '.') extension = p;
        if (isSeparator(*p)) extension = nullptr;
    }
    if (extension) *extension = 0;
    appendText(path, exeName ? ".EXE" : ".ZIP", PATH_CAPACITY);
}

void requestDisk(uint16_t wanted, bool exeName) {
    // Closed before the user is asked to change disks.
    closeArchiveFile();
    char drive = Session.sfxPath[0];
    char driveName[3] = {drive, ':', 0};
    char text[MESSAGE_TEXT_CAPACITY];
    for (;;) {
        uint32_t number = readDiskNumber(drive);
        while (number == NO_DISK) {
            FormatArg arg = argNumber(wanted);
            formatCatalogText(text, CATALOG_DISK_MISSING, &arg, 1);
            int32_t answer = messageBox(text, MB_ABORTRETRYIGNORE | MB_ICONQUESTION);
            if (answer == IDRETRY) {
                number = readDiskNumber(drive);
            } else if (answer == IDIGNORE) {
                number = wanted;
            } else {
                raiseAbort(AbortCancelled);
            }
        }
        if (number == wanted) break;
        FormatArg args[] = {argNumber(wanted), argText(driveName)};
        formatCatalogText(text, CATALOG_INSERT_DISK, args, 2);
        if (!askOkCancel(text, false)) raiseAbort(AbortCancelled);
    }

    char path[PATH_CAPACITY];
    piecePath(path, exeName);
    openArchiveFile(path, wanted);
}

void requestNextDisk(bool exeName) { requestDisk(uint16_t(Session.diskNumber + 1), exeName); }
