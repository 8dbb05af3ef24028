// The Win32 side of the platform boundary: files through the kernel's
// short file calls (_lopen and relatives), memory from the local heap, texts
// and boxes through user32, and what start-up asks of the process.
#include "platform/platform.h"

#include "base/bytes.h"
#include "container/fixed_texts.h"
#include "startup/session.h"

// ---- Files ---------------------------------------------------------------

// A file handle of the short file calls is the system's handle held in an
// int; HFILE_ERROR (-1) marks a failure and becomes NO_FILE, which no open
// file ever has.
static FileHandle fromHfile(HFILE file) { return file == HFILE_ERROR ? NO_FILE : FileHandle(file); }
static HFILE toHfile(FileHandle file) { return HFILE(file); }
static HANDLE toHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle platformOpenRead(const char* path) {
    return fromHfile(_lopen(path, OF_READ | OF_SHARE_DENY_WRITE));
}

FileHandle platformOpenReadShared(const char* path) {
    return fromHfile(_lopen(path, OF_READ | OF_SHARE_DENY_NONE));
}

FileHandle platformCreateFile(const char* path) {
    constexpr int NORMAL_ATTRIBUTES = 0;
    return fromHfile(_lcreat(path, NORMAL_ATTRIBUTES));
}

int32_t platformRead(FileHandle file, void* buffer, uint32_t count) {
    UINT n = _lread(toHfile(file), buffer, count);
    return n == UINT(HFILE_ERROR) ? -1 : int32_t(n);
}

int32_t platformWrite(FileHandle file, const void* buffer, uint32_t count) {
    UINT n = _lwrite(toHfile(file), static_cast<LPCCH>(buffer), count);
    return n == UINT(HFILE_ERROR) ? -1 : int32_t(n);
}

int32_t platformSeek(FileHandle file, int32_t offset, SeekOrigin origin) {
    LONG position = _llseek(toHfile(file), offset, origin == SEEK_FROM_START ? FILE_BEGIN : FILE_CURRENT);
    return position == LONG(HFILE_ERROR) ? -1 : int32_t(position);
}

void platformClose(FileHandle file) { _lclose(toHfile(file)); }

// The attributes alone: a search would open the folder and read it, several
// times the cost, and would take '*' and '?' in a name as wildcards.
bool platformPathExists(const char* path, bool* isFolder) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (isFolder && (attributes & FILE_ATTRIBUTE_DIRECTORY)) *isFolder = true;
    return true;
}

bool platformFindName(const char* path, char* name, uint32_t capacity) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return copyText(name, found.cFileName, capacity);
}

bool platformCreateFolder(const char* path) { return CreateDirectoryA(path, nullptr) != FALSE; }

uint32_t platformDriveType(const char* root) { return GetDriveTypeA(root); }

bool platformVolumeLabel(const char* root, char* label, uint32_t capacity) {
    return GetVolumeInformationA(root, label, capacity, nullptr, nullptr, nullptr, nullptr, 0) != FALSE;
}

void platformSetFileTimes(FileHandle file, uint16_t dosDate, uint16_t dosTime) {
    FILETIME local;
    FILETIME universal;
    if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return;
    if (!LocalFileTimeToFileTime(&local, &universal)) return;
    SetFileTime(toHandle(file), &universal, &universal, &universal);
}

// ---- Memory --------------------------------------------------------------

void* platformAlloc(uint32_t size) { return LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size); }

void platformFree(void* block) {
    if (block) LocalFree(block);
}

// ---- Texts and messages ----------------------------------------------------

void platformOemToAnsi(char* text, uint32_t n) { OemToCharBuffA(text, text, n); }

int32_t platformMessageBox(const char* text, uint32_t style) {
    return platformMessageBoxCaption(text, TEXT_PRODUCT, style);
}

int32_t platformMessageBoxCaption(const char* text, const char* caption, uint32_t style) {
    return MessageBoxA(static_cast<HWND>(Session.mainWindow), text, caption, style);
}

// ---- The process -----------------------------------------------------------

uint32_t platformAnsiCodePage() { return GetACP(); }

void* platformCreateFont(int32_t height, uint8_t charSet, uint8_t clipPrecision, uint8_t quality,
                         uint8_t pitchAndFamily, const char* faceName) {
    LOGFONTA font;
    fillBytes(&font, 0, sizeof font);
    font.lfHeight = height;
    font.lfCharSet = charSet;
    font.lfClipPrecision = clipPrecision;
    font.lfQuality = quality;
    font.lfPitchAndFamily = pitchAndFamily;
    copyText(font.lfFaceName, faceName, LF_FACESIZE);
    return CreateFontIndirectA(&font);
}

void* platformWaitCursor() { return LoadCursorA(nullptr, IDC_WAIT); }

void* platformArrowCursor() { return LoadCursorA(nullptr, IDC_ARROW); }

uint32_t platformModuleFileName(char* path, uint32_t capacity) {
    // A path that fills the buffer may be cut (and, on older systems, not
    // terminated): it is not the program's path.
    DWORD length = GetModuleFileNameA(nullptr, path, capacity);
    if (length == 0 || length >= capacity) {
        if (capacity) path[0] = 0;
        return 0;
    }
    path[length] = 0;
    return length;
}

bool platformSetCurrentFolder(const char* path) { return SetCurrentDirectoryA(path) != FALSE; }

void platformSetErrorMode(uint32_t mode) { SetErrorMode(mode); }

uint32_t platformVersion() { return GetVersion(); }

void* platformLoadSystemLibrary(const char* name) {
    char path[PATH_CAPACITY];
    UINT length = GetSystemDirectoryA(path, PATH_CAPACITY);
    if (length == 0 || length >= PATH_CAPACITY) return nullptr;
    path[length] = 0;
    if (!appendText(path, "\\", PATH_CAPACITY) || !appendText(path, name, PATH_CAPACITY)) return nullptr;
    // The library's own dependencies are searched from its folder, the system
    // folder, first.
    return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* platformLibraryEntry(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void platformFreeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
