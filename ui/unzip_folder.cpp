#include "ui/unzip_folder.h"

#include <shlobj.h>

#include "base/bytes.h"
#include "platform/win32/wide_text.h"
#include "runtime/catalog.h"
#include "runtime/session.h"
#include "ui/dialog_ids.h"
#include "ui/window.h"

typedef LPITEMIDLIST(WINAPI* BrowseForFolderEntry)(LPBROWSEINFOA);
typedef HRESULT(WINAPI* GetMallocEntry)(IMalloc**);
typedef BOOL(WINAPI* GetPathFromIDListEntry)(LPCITEMIDLIST, LPSTR);

typedef BOOL(WINAPI* GetPathFromIDListWideEntry)(LPCITEMIDLIST, LPWSTR);

// The chosen folder's path; on the NT family through the wide entry, so that
// any folder can be chosen.
static bool folderPath(LPITEMIDLIST item, char* path, const DialogWindowRecord& window) {
    auto wideEntry = reinterpret_cast<GetPathFromIDListWideEntry>(reinterpret_cast<void*>(
        unicodeTexts() ? GetProcAddress(static_cast<HMODULE>(window.shellLibrary), "SHGetPathFromIDListW") : nullptr));
    if (!wideEntry) return reinterpret_cast<GetPathFromIDListEntry>(window.shGetPathFromIDList)(item, path);
    WCHAR wide[MAX_PATH];
    return wideEntry(item, wide) && fromWide(wide, path, PATH_CAPACITY);
}

void browseForFolder(HWND dialog, const DialogWindowRecord& window) {
    if (!window.browseAvailable) return;
    IMalloc* allocator = nullptr;
    if (reinterpret_cast<GetMallocEntry>(window.shGetMalloc)(&allocator) != 0 || !allocator) return;
    // Written by the browser, never read.
    char displayName[MAX_PATH];
    BROWSEINFOA info = {};
    info.hwndOwner = dialog;
    info.pszDisplayName = displayName;
    info.lpszTitle = catalogText(CATALOG_BROWSE_TITLE);
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    LPITEMIDLIST item = reinterpret_cast<BrowseForFolderEntry>(window.shBrowseForFolder)(&info);
    if (item) {
        // Read only when the path was given. The field is what the next
        // Unzip takes.
        char path[PATH_CAPACITY];
        if (folderPath(item, path, window)) setWindowText(GetDlgItem(dialog, IDC_FOLDER), path);
        allocator->Free(item);
    }
    allocator->Release();
}
