// The Win32 side of the platform boundary: files through the kernel's
// short file calls (_lread and relatives) on handles that CreateFile opens,
// memory from the local heap, texts and boxes through user32, and what
// start-up asks of the process. Every function that takes or gives a name
// calls the wide form on the NT family and the ANSI form on 9x.
#include "platform/platform.h"

#include "base/bytes.h"
#include "platform/win32/wide_text.h"
#include "runtime/session.h"

// ---- Texts at the boundary -------------------------------------------------

// A path in UTF-16, with room for the longest path the program composes.
constexpr uint32_t WIDE_PATH_CAPACITY = PATH_CAPACITY;
// The longest text shown or converted whole: the intro message.
constexpr uint32_t WIDE_TEXT_CAPACITY = INTRO_MESSAGE_CAPACITY * UTF8_GROWTH;

bool unicodeTexts() { return (GetVersion() & VERSION_OUTSIDE_NT) == 0; }

bool toWide(const char* text, WCHAR* wide, uint32_t capacity) {
    if (!unicodeTexts()) return false;
    if (!MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, int(capacity))) wide[capacity - 1] = 0;
    return true;
}

bool fromWide(const WCHAR* wide, char* text, uint32_t capacity) {
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, int(capacity), nullptr, nullptr)) return true;
    text[0] = 0;
    return false;
}

// Both conversions go through UTF-16 in this buffer; the program has one
// thread, and no conversion calls another.
// Each function that uses it takes its address once, from this call: one
// entry of the 32-bit stub's relocation table, not one at each use.
static WCHAR wideText[WIDE_TEXT_CAPACITY];
__attribute__((noinline)) static WCHAR* sharedWide() { return wideText; }

static bool ansiToUtf8(char* text, uint32_t capacity) {
    WCHAR* shared = sharedWide();
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, shared, WIDE_TEXT_CAPACITY)) return fromWide(shared, text, capacity);
    text[0] = 0;
    return false;
}

bool platformAnsiToText(char* text, uint32_t capacity) { return !unicodeTexts() || ansiToUtf8(text, capacity); }

bool platformTextToUtf8(char* text, uint32_t capacity) { return unicodeTexts() || ansiToUtf8(text, capacity); }

// Names go through Unicode: an OEM name on the NT family becomes UTF-8, and
// on 9x every name ends in the ANSI code page. Best-fit mapping stays off:
// it would turn look-alikes (a fullwidth reverse solidus, a fullwidth full
// stop) into the separators and dots that the safe-name rules were checked
// without. Systems that do not know the flag have no best-fit tables either;
// the caller checks the ANSI form again.
bool platformNameToText(char* text, uint32_t capacity, bool oem) {
    if (!oem && unicodeTexts()) return true;
    WCHAR* shared = sharedWide();
    if (!MultiByteToWideChar(oem ? CP_OEMCP : CP_UTF8, 0, text, -1, shared, WIDE_TEXT_CAPACITY)) return false;
    if (unicodeTexts()) return fromWide(shared, text, capacity);
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, shared, -1, text, int(capacity), "_", nullptr))
        return true;
    return WideCharToMultiByte(CP_ACP, 0, shared, -1, text, int(capacity), "_", nullptr) != 0;
}

uint32_t platformTextUnits(const char* text) {
    if (!unicodeTexts()) return textLength(text);
    return uint32_t(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0)) - 1;
}

bool platformLeadByte(uint8_t byte) { return !unicodeTexts() && IsDBCSLeadByte(byte); }

void setWindowText(HWND window, const char* text) {
    WCHAR* shared = sharedWide();
    if (toWide(text, shared, WIDE_TEXT_CAPACITY)) SetWindowTextW(window, shared);
    else SetWindowTextA(window, text);
}

void getControlText(HWND dialog, int control, char* text, uint32_t capacity) {
    if (!unicodeTexts()) {
        GetDlgItemTextA(dialog, control, text, int(capacity));
        return;
    }
    WCHAR* shared = sharedWide();
    GetDlgItemTextW(dialog, control, shared, WIDE_TEXT_CAPACITY);
    fromWide(shared, text, capacity);
}

// Room for a command line with an Unzip-to folder of 260 characters.
constexpr uint32_t COMMAND_LINE_CAPACITY = 2048;

char* commandLineText() {
    static char text[COMMAND_LINE_CAPACITY];
    if (unicodeTexts() && fromWide(GetCommandLineW(), text, COMMAND_LINE_CAPACITY)) return text;
    return GetCommandLineA();
}

// ---- Files ---------------------------------------------------------------

// A file handle of the short file calls is the system's handle held in an
// int; HFILE_ERROR (-1) marks a failure and becomes NO_FILE, which no open
// file ever has.
static FileHandle fromHfile(HFILE file) { return file == HFILE_ERROR ? NO_FILE : FileHandle(file); }
static HFILE toHfile(FileHandle file) { return HFILE(file); }
static HANDLE toHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// Calls the wide form of a function whose one argument is a path on the NT
// family, the ANSI form on 9x: the two differ only in the type of the name.
using PathCall = DWORD(WINAPI*)(const void*);
__attribute__((noinline)) static DWORD onPath(const char* path, const void* wideForm, const void* ansiForm) {
    WCHAR wide[WIDE_PATH_CAPACITY];
    bool unicode = toWide(path, wide, WIDE_PATH_CAPACITY);
    return reinterpret_cast<PathCall>(unicode ? wideForm : ansiForm)(unicode ? static_cast<const void*>(wide) : path);
}
#define ON_PATH(path, function) \
    onPath(path, reinterpret_cast<const void*>(function##W), reinterpret_cast<const void*>(function##A))

// The handles are those the short file calls use, which are the system's
// own; INVALID_HANDLE_VALUE equals HFILE_ERROR.
// The wide and ANSI forms differ only in the type of the name, so one call
// serves both.
static FileHandle openFile(const char* path, DWORD access, DWORD sharing, DWORD disposition) {
    using CreateFileProc = HANDLE(WINAPI*)(const void*, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    WCHAR wide[WIDE_PATH_CAPACITY];
    bool unicode = toWide(path, wide, WIDE_PATH_CAPACITY);
    // Windows 9x knows only the generic rights.
    if (!unicode) access &= GENERIC_READ | GENERIC_WRITE;
    auto create = reinterpret_cast<CreateFileProc>(
        unicode ? reinterpret_cast<void*>(CreateFileW) : reinterpret_cast<void*>(CreateFileA));
    HANDLE file = create(unicode ? static_cast<const void*>(wide) : path, access, sharing, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    // Files on a disk only: a device or a pipe could hold a read or a write
    // up for ever. A name made new (the program's own temporary name) is a
    // file on a disk: no device or pipe is ever created by its name.
    if (file != INVALID_HANDLE_VALUE && disposition != CREATE_NEW && GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    return fromHfile(HFILE(reinterpret_cast<intptr_t>(file)));
}

FileHandle platformOpenRead(const char* path) { return openFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING); }

FileHandle platformOpenReadShared(const char* path) {
    return openFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
}

// The creation modes are the system's own dispositions.
// A new file is opened with the right to rename it through its handle (no
// one else can have it open); an existing one (the log) without, so that it
// opens however others hold it.
FileHandle platformCreateFile(const char* path, FileCreation creation) {
    DWORD access = GENERIC_READ | GENERIC_WRITE | (creation == FILE_ONLY_NEW ? DELETE : 0);
    return openFile(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, creation);
}

int32_t platformRead(FileHandle file, void* buffer, uint32_t count) {
    UINT n = _lread(toHfile(file), buffer, count);
    return n == UINT(HFILE_ERROR) ? -1 : int32_t(n);
}

int32_t platformWrite(FileHandle file, const void* buffer, uint32_t count) {
    UINT n = _lwrite(toHfile(file), static_cast<LPCCH>(buffer), count);
    return n == UINT(HFILE_ERROR) ? -1 : int32_t(n);
}

static_assert(SEEK_FROM_START == FILE_BEGIN && SEEK_FROM_CURRENT == FILE_CURRENT && SEEK_FROM_END == FILE_END,
              "the seek origins are the platform's own values");

int32_t platformSeek(FileHandle file, int32_t offset, SeekOrigin origin) {
    LONG position = _llseek(toHfile(file), offset, int(origin));
    return position == LONG(HFILE_ERROR) ? -1 : int32_t(position);
}

// The short file calls' own close is CloseHandle on the same handle.
void platformClose(FileHandle file) { CloseHandle(toHandle(file)); }

bool platformDeleteFile(const char* path) { return ON_PATH(path, DeleteFile) != FALSE; }

// FILE_RENAME_INFO with room for a whole path. The flag is a BOOLEAN in the
// first byte of a 32-bit field (which later systems read as flags, bit 0
// the same).
struct RenameInformation {
    DWORD replaceIfExists;
    HANDLE rootDirectory;
    DWORD fileNameLength; // bytes, without the terminator
    WCHAR fileName[WIDE_PATH_CAPACITY];
};
constexpr DWORD FILE_RENAME_INFO_CLASS = 3; // FileRenameInfo

// The NT family since Vista renames the file through the handle that wrote
// it: one request to the system, where naming it by its path again costs an
// open and a close as well. Older systems rename it by its path once it is
// closed; Windows 9x, which cannot replace a file in one call, deletes the
// old one first, and for that moment neither name holds it. Both calls of
// the NT family are looked up: Windows 95 does not implement MoveFileEx, and
// an import it lacks would keep the program from loading at all.
void* kernelEntry(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name));
}

bool platformRenameFile(FileHandle* file, const char* from, const char* to, bool replace) {
    using SetInformationProc = BOOL(WINAPI*)(HANDLE, DWORD, void*, DWORD);
    using MoveProc = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
    auto setInformation = reinterpret_cast<SetInformationProc>(kernelEntry("SetFileInformationByHandle"));
    static RenameInformation rename;
    if (*file != NO_FILE && setInformation && toWide(to, rename.fileName, WIDE_PATH_CAPACITY)) {
        rename.replaceIfExists = replace;
        DWORD units = 0;
        while (rename.fileName[units]) ++units;
        rename.fileNameLength = units * sizeof(WCHAR);
        return setInformation(toHandle(*file), FILE_RENAME_INFO_CLASS, &rename, sizeof rename) != FALSE;
    }
    if (*file != NO_FILE) platformClose(*file);
    *file = NO_FILE;
    WCHAR wideFrom[WIDE_PATH_CAPACITY];
    auto move = reinterpret_cast<MoveProc>(kernelEntry("MoveFileExW"));
    WCHAR* shared = sharedWide();
    if (move && toWide(from, wideFrom, WIDE_PATH_CAPACITY) && toWide(to, shared, WIDE_TEXT_CAPACITY))
        return move(wideFrom, shared, replace ? MOVEFILE_REPLACE_EXISTING : 0) != FALSE;
    if (replace) platformDeleteFile(to);
    return MoveFileA(from, to) != FALSE;
}

// The attributes alone: a search would open the folder and read it, several
// times the cost, and would take '*' and '?' in a name as wildcards.
bool platformPathExists(const char* path, bool* isFolder) {
    DWORD attributes = ON_PATH(path, GetFileAttributes);
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (isFolder && (attributes & FILE_ATTRIBUTE_DIRECTORY)) *isFolder = true;
    return true;
}

// A folder search in either form: the records agree up to the name, and the
// calls differ only in its type.
union FoundEntry {
    WIN32_FIND_DATAW wide;
    WIN32_FIND_DATAA ansi;
};
using FindFirstProc = HANDLE(WINAPI*)(const void*, FoundEntry*);
using FindNextProc = BOOL(WINAPI*)(HANDLE, FoundEntry*);

static HANDLE findFirst(const char* path, FoundEntry* found) {
    WCHAR* shared = sharedWide();
    bool unicode = toWide(path, shared, WIDE_TEXT_CAPACITY);
    auto find = reinterpret_cast<FindFirstProc>(unicode ? reinterpret_cast<void*>(FindFirstFileW)
                                                        : reinterpret_cast<void*>(FindFirstFileA));
    return find(unicode ? static_cast<const void*>(shared) : path, found);
}

static BOOL findNext(HANDLE search, FoundEntry* found) {
    return reinterpret_cast<FindNextProc>(unicodeTexts() ? reinterpret_cast<void*>(FindNextFileW)
                                                         : reinterpret_cast<void*>(FindNextFileA))(search, found);
}

// The entry's name as a program text; false, when it does not fit, rather
// than cut (a cut name could be another file's).
static bool foundName(const FoundEntry& found, char* name, uint32_t capacity) {
    return unicodeTexts() ? fromWide(found.wide.cFileName, name, capacity) : copyText(name, found.ansi.cFileName, capacity);
}

bool platformFindName(const char* path, char* name, uint32_t capacity) {
    FoundEntry found;
    HANDLE search = findFirst(path, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return foundName(found, name, capacity);
}

bool platformCreateFolder(const char* path) {
    WCHAR wide[WIDE_PATH_CAPACITY];
    BOOL made = toWide(path, wide, WIDE_PATH_CAPACITY) ? CreateDirectoryW(wide, nullptr) : CreateDirectoryA(path, nullptr);
    return made != FALSE;
}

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

static FILETIME* toFiletime(uint64_t ticks, FILETIME* time) {
    time->dwLowDateTime = DWORD(ticks);
    time->dwHighDateTime = DWORD(ticks >> 32);
    return ticks ? time : nullptr;
}

void platformSetExactFileTimes(FileHandle file, uint64_t created, uint64_t accessed, uint64_t modified) {
    FILETIME times[3];
    SetFileTime(toHandle(file), toFiletime(created, &times[0]), toFiletime(accessed, &times[1]),
                toFiletime(modified, &times[2]));
}

// ---- Memory --------------------------------------------------------------

void* platformAlloc(uint32_t size) { return LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size); }

void platformFree(void* block) {
    if (block) LocalFree(block);
}

// ---- Texts and messages ----------------------------------------------------

void platformOemToAnsi(char* text, uint32_t n) { OemToCharBuffA(text, text, n); }

int32_t showMessageBox(HWND owner, const char* text, const char* caption, uint32_t style) {
    WCHAR wideCaption[CAPTION_CAPACITY * UTF8_GROWTH];
    if (!toWide(caption, wideCaption, CAPTION_CAPACITY * UTF8_GROWTH)) return MessageBoxA(owner, text, caption, style);
    WCHAR* shared = sharedWide();
    toWide(text, shared, WIDE_TEXT_CAPACITY);
    return MessageBoxW(owner, shared, wideCaption, style);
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

uint32_t platformModuleFileName(char* path, uint32_t capacity) {
    // A path that fills the buffer may be cut (and, on older systems, not
    // terminated): it is not the program's path.
    WCHAR wide[WIDE_PATH_CAPACITY];
    DWORD length;
    if (unicodeTexts()) {
        length = GetModuleFileNameW(nullptr, wide, WIDE_PATH_CAPACITY);
        if (length > 0 && length < WIDE_PATH_CAPACITY) {
            wide[length] = 0;
            length = fromWide(wide, path, capacity) ? textLength(path) : 0;
        }
    } else {
        length = GetModuleFileNameA(nullptr, path, capacity);
    }
    if (length == 0 || length >= capacity) {
        if (capacity) path[0] = 0;
        return 0;
    }
    path[length] = 0;
    return length;
}

// The counts are of characters with the terminator.
bool platformExpandVariables(const char* text, char* buffer, uint32_t capacity) {
    WCHAR wide[WIDE_PATH_CAPACITY];
    if (!toWide(text, wide, WIDE_PATH_CAPACITY)) return ExpandEnvironmentStringsA(text, buffer, capacity) - 1u < capacity;
    WCHAR* shared = sharedWide();
    DWORD length = ExpandEnvironmentStringsW(wide, shared, WIDE_TEXT_CAPACITY);
    return length - 1u < WIDE_TEXT_CAPACITY && fromWide(shared, buffer, capacity);
}

uint32_t platformCurrentFolder(char* buffer, uint32_t capacity) { return GetCurrentDirectoryA(capacity, buffer); }

uint32_t platformWindowsFolder(char* buffer, uint32_t capacity) { return GetWindowsDirectoryA(buffer, capacity); }

bool platformSetCurrentFolder(const char* path) { return ON_PATH(path, SetCurrentDirectory) != FALSE; }

void platformSetErrorMode(uint32_t mode) { SetErrorMode(mode); }

uint32_t platformVersion() { return GetVersion(); }

uint32_t platformProcessId() { return GetCurrentProcessId(); }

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

// ---- Other programs ----------------------------------------------------------

// The two forms differ only in the type of their texts, and the two start-up
// records only in text fields that stay null, so one call serves both.
bool startProcess(const char* program, const char* commandLine, const char* folder, PROCESS_INFORMATION* process) {
    using CreateProcessProc = BOOL(WINAPI*)(const void*, void*, void*, void*, BOOL, DWORD, void*, const void*,
                                            STARTUPINFOA*, PROCESS_INFORMATION*);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    static WCHAR wideProgram[WIDE_PATH_CAPACITY];
    static WCHAR wideCommand[PROGRAM_LINE_CAPACITY];
    static WCHAR wideFolder[WIDE_PATH_CAPACITY];
    const void* texts[] = {program, commandLine, folder};
    if (toWide(program, wideProgram, WIDE_PATH_CAPACITY)) {
        // Only the wide form may write to the command line, which is why it is a copy.
        toWide(commandLine, wideCommand, PROGRAM_LINE_CAPACITY);
        texts[0] = wideProgram;
        texts[1] = wideCommand;
        if (folder) {
            toWide(folder, wideFolder, WIDE_PATH_CAPACITY);
            texts[2] = wideFolder;
        }
    }
    auto create = reinterpret_cast<CreateProcessProc>(texts[0] == program ? reinterpret_cast<void*>(CreateProcessA)
                                                                           : reinterpret_cast<void*>(CreateProcessW));
    return create(texts[0], const_cast<void*>(texts[1]), nullptr, nullptr, FALSE, 0, nullptr, texts[2], &startup,
                  process) != FALSE;
}

bool platformRunProgram(const char* program, const char* commandLine, const char* folder, int32_t* exitCode) {
    PROCESS_INFORMATION process;
    if (!startProcess(program, commandLine, folder, &process)) return false;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, reinterpret_cast<DWORD*>(exitCode));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// The performance counter's fast-moving bits, mixed with the clock and the
// process: a value of the moment, which another process cannot read.
uint32_t platformUnpredictable() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.LowPart ^ GetTickCount() ^ (GetCurrentProcessId() << 16);
}

// Removes the folder path names (a buffer of PATH_CAPACITY bytes) with
// everything in it; a folder link (a reparse point) alone, never what it
// leads to. Returns whether the folder is gone.
static bool removeFolder(char* path, DWORD attributes) {
    uint32_t length = textLength(path);
    FoundEntry found;
    HANDLE search = INVALID_HANDLE_VALUE;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && appendText(path, "\\*", PATH_CAPACITY))
        search = findFirst(path, &found);
    char* name = path + length + 1;
    for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = findNext(search, &found)) {
        if (!foundName(found, name, PATH_CAPACITY - length - 1) ||
            (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))))
            continue;
        DWORD entry = found.ansi.dwFileAttributes;
        if (entry & FILE_ATTRIBUTE_DIRECTORY) removeFolder(path, entry);
        else platformDeleteFile(path);
    }
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    path[length] = 0;
    return ON_PATH(path, RemoveDirectory) != FALSE;
}

// Twenty attempts a quarter of a second apart: five seconds in all.
constexpr uint32_t REMOVE_ATTEMPTS = 20;
constexpr DWORD REMOVE_PAUSE = 250;

void platformRemoveTree(char* path) {
    for (uint32_t attempt = 0; attempt < REMOVE_ATTEMPTS && !removeFolder(path, 0); ++attempt)
        Sleep(REMOVE_PAUSE);
}
