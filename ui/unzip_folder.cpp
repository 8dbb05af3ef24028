#include "ui/unzip_folder.h"

#include <shlobj.h>

#include "base/bytes.h"
#include "container/catalog.h"
#include "platform/win32/wide_text.h"
#include "startup/session.h"
#include "ui/dialog_ids.h"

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
    DWORD n = GetEnvironmentVariableA(name, buffer, PATH_CHARACTERS + 1);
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
    UINT n = GetWindowsDirectoryA(buffer, WINDOWS_FOLDER_CAPACITY);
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

void settleInitialFolder() {
    if (!Session.unzipFolder[0]) {
        defaultUnzipFolder(Session.unzipFolder);
    } else if (lstrcmpiA(Session.unzipFolder, ".") == 0) {
        char current[PATH_CAPACITY];
        DWORD n = GetCurrentDirectoryA(PATH_CHARACTERS + 1, current);
        if (n > 0 && n <= PATH_CHARACTERS && platformAnsiToText(current, PATH_CAPACITY))
            copyText(Session.unzipFolder, current, PATH_CAPACITY);
    }
}

typedef LPITEMIDLIST(WINAPI* BrowseForFolderEntry)(LPBROWSEINFOA);
typedef HRESULT(WINAPI* GetMallocEntry)(IMalloc**);
typedef BOOL(WINAPI* GetPathFromIDListEntry)(LPCITEMIDLIST, LPSTR);

typedef BOOL(WINAPI* GetPathFromIDListWideEntry)(LPCITEMIDLIST, LPWSTR);

// The chosen folder's path; on the NT family through the wide entry, so that
// any folder can be chosen.
static bool folderPath(LPITEMIDLIST item, char* path) {
    auto wideEntry = reinterpret_cast<GetPathFromIDListWideEntry>(reinterpret_cast<void*>(
        unicodeTexts() ? GetProcAddress(static_cast<HMODULE>(Session.shellLibrary), "SHGetPathFromIDListW") : nullptr));
    if (!wideEntry) return reinterpret_cast<GetPathFromIDListEntry>(Session.shGetPathFromIDList)(item, path);
    WCHAR wide[MAX_PATH] = {};
    return wideEntry(item, wide) && fromWide(wide, path, PATH_CAPACITY);
}

void browseForFolder(HWND dialog) {
    if (!Session.shGetMalloc || !Session.shBrowseForFolder || !Session.shGetPathFromIDList) return;
    IMalloc* allocator = nullptr;
    if (reinterpret_cast<GetMallocEntry>(Session.shGetMalloc)(&allocator) != 0 || !allocator) return;
    char displayName[MAX_PATH] = {};
    BROWSEINFOA info = {};
    info.hwndOwner = dialog;
    info.pszDisplayName = displayName;
    info.lpszTitle = catalogText(CATALOG_BROWSE_TITLE);
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    LPITEMIDLIST item = reinterpret_cast<BrowseForFolderEntry>(Session.shBrowseForFolder)(&info);
    if (item) {
        char path[PATH_CAPACITY] = {};
        if (folderPath(item, path)) {
            copyText(Session.unzipFolder, path, PATH_CAPACITY);
            setWindowText(GetDlgItem(dialog, IDC_FOLDER), Session.unzipFolder);
        }
        allocator->Free(item);
    }
    allocator->Release();
}
