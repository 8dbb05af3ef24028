// The host side of the platform boundary: real POSIX files under translated
// paths, and a scripted stand-in for the user and the dialog. Never shipped.
#include "platform/host/host_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <iconv.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/bytes.h"
#include "base/crc32.h"
#include "container/resource_block.h"
#include "extract/signatures.h"
#include "format/sfx_config.h"
#include "format/zip_records.h"
#include "platform/dialog_hooks.h"
#include "platform/platform.h"
#include "runtime/session.h"
#include "startup/session_main.h"

HostPlatform hostPlatform;

void resetHostPlatform() { hostPlatform = HostPlatform(); }

std::string hostPath(const char* path) {
    std::string p(path);
    if (p.size() >= 2 && p[1] == ':') {
        char letter = char(p[0] & 0xDF);
        std::string root = letter >= 'A' && letter <= 'Z' ? hostPlatform.drives[letter - 'A'] : "";
        if (root.empty()) root = "/nonexistent-drive-" + std::string(1, letter);
        p = root + "/" + p.substr(2);
    }
    for (size_t i = 0; i < p.size(); i = size_t(nextCharacter(p.c_str() + i) - p.c_str()))
        if (p[i] == '\\') p[i] = '/';
    return p;
}

// Handles are file descriptors plus one, so that 0 is never an open file.
static FileHandle toHandle(int fd) { return fd < 0 ? NO_FILE : FileHandle(fd) + 1; }
static int toFd(FileHandle file) { return int(file) - 1; }

// ---- Memory drives ----------------------------------------------------------

// Handles of memory files start here, far above any file descriptor.
constexpr FileHandle MEMORY_HANDLE_BASE = FileHandle(1) << 30;

static bool isMemoryPath(const std::string& p) { return p.rfind(HOST_MEMORY_DRIVE, 0) == 0; }

// "memory:" then "/component" for each component, with "." dropped and ".."
// taking one off (kept when there is none left, so that an escape shows).
static std::string memoryKey(const std::string& p) {
    std::vector<std::string> parts;
    size_t at = std::char_traits<char>::length(HOST_MEMORY_DRIVE);
    while (at <= p.size()) {
        size_t end = p.find('/', at);
        if (end == std::string::npos) end = p.size();
        std::string part = p.substr(at, end - at);
        if (part == ".." && !parts.empty() && parts.back() != "..") parts.pop_back();
        else if (!part.empty() && part != ".") parts.push_back(part);
        at = end + 1;
    }
    std::string key = HOST_MEMORY_DRIVE;
    for (const std::string& part : parts) key += "/" + part;
    return key;
}

static bool memoryParentIsFolder(const std::string& key) {
    std::string parent = key.substr(0, key.rfind('/'));
    if (parent.size() <= std::char_traits<char>::length(HOST_MEMORY_DRIVE)) return true;
    auto it = hostPlatform.memoryFiles.find(parent);
    return it != hostPlatform.memoryFiles.end() && it->second.folder;
}

static FileHandle openMemoryFile(const std::string& key) {
    static FileHandle next = MEMORY_HANDLE_BASE;
    hostPlatform.memoryHandles[++next] = {key, 0};
    return next;
}

static HostPlatform::MemoryHandle* memoryHandle(FileHandle file) {
    if (file < MEMORY_HANDLE_BASE) return nullptr;
    auto it = hostPlatform.memoryHandles.find(file);
    return it == hostPlatform.memoryHandles.end() ? nullptr : &it->second;
}

// ---- Files --------------------------------------------------------------------

FileHandle platformOpenRead(const char* path) {
    std::string p = hostPath(path);
    if (isMemoryPath(p)) {
        std::string key = memoryKey(p);
        auto it = hostPlatform.memoryFiles.find(key);
        return it == hostPlatform.memoryFiles.end() || it->second.folder ? NO_FILE : openMemoryFile(key);
    }
    return toHandle(open(p.c_str(), O_RDONLY));
}

FileHandle platformOpenReadShared(const char* path) { return platformOpenRead(path); }

FileHandle platformCreateFile(const char* path, FileCreation creation) {
    std::string p = hostPath(path);
    if (isMemoryPath(p)) {
        std::string key = memoryKey(p);
        auto it = hostPlatform.memoryFiles.find(key);
        bool exists = it != hostPlatform.memoryFiles.end();
        if ((exists && (it->second.folder || creation == FILE_ONLY_NEW)) || !memoryParentIsFolder(key))
            return NO_FILE;
        if (!exists || creation == FILE_TRUNCATE) hostPlatform.memoryFiles[key] = HostMemoryFile();
        ++hostPlatform.filesCreated;
        return openMemoryFile(key);
    }
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return NO_FILE;
    int mode = creation == FILE_ONLY_NEW ? O_EXCL : creation == FILE_TRUNCATE ? O_TRUNC : 0;
    FileHandle file = toHandle(open(p.c_str(), O_RDWR | O_CREAT | mode, 0644));
    if (file != NO_FILE) ++hostPlatform.filesCreated;
    return file;
}

int32_t platformRead(FileHandle file, void* buffer, uint32_t count) {
    if (HostPlatform::MemoryHandle* handle = memoryHandle(file)) {
        const std::vector<uint8_t>& bytes = hostPlatform.memoryFiles[handle->path].bytes;
        uint64_t n = handle->position >= bytes.size() ? 0 : std::min<uint64_t>(count, bytes.size() - handle->position);
        std::copy_n(bytes.begin() + ptrdiff_t(handle->position), n, static_cast<uint8_t*>(buffer));
        handle->position += n;
        return int32_t(n);
    }
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = read(toFd(file), static_cast<char*>(buffer) + done, count - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += uint32_t(n);
    }
    return int32_t(done);
}

int32_t platformWrite(FileHandle file, const void* buffer, uint32_t count) {
    if (hostPlatform.failWritesAfterBytes &&
        hostPlatform.bytesWritten + count > hostPlatform.failWritesAfterBytes)
        return -1;
    if (HostPlatform::MemoryHandle* handle = memoryHandle(file)) {
        std::vector<uint8_t>& bytes = hostPlatform.memoryFiles[handle->path].bytes;
        if (bytes.size() < handle->position + count) bytes.resize(handle->position + count);
        std::copy_n(static_cast<const uint8_t*>(buffer), count, bytes.begin() + ptrdiff_t(handle->position));
        handle->position += count;
        hostPlatform.bytesWritten += count;
        return int32_t(count);
    }
    ssize_t n = write(toFd(file), buffer, count);
    if (n < 0) return -1;
    hostPlatform.bytesWritten += uint64_t(n);
    return int32_t(n);
}

int32_t platformSeek(FileHandle file, int32_t offset, SeekOrigin origin) {
    if (HostPlatform::MemoryHandle* handle = memoryHandle(file)) {
        int64_t base = origin == SEEK_FROM_START   ? 0
                       : origin == SEEK_FROM_CURRENT ? int64_t(handle->position)
                                                     : int64_t(hostPlatform.memoryFiles[handle->path].bytes.size());
        int64_t target = base + offset;
        if (target < 0 || target > INT32_MAX) return -1;
        handle->position = uint64_t(target);
        return int32_t(target);
    }
    int whence = origin == SEEK_FROM_START ? SEEK_SET : origin == SEEK_FROM_CURRENT ? SEEK_CUR : SEEK_END;
    off_t r = lseek(toFd(file), offset, whence);
    return r < 0 || r > INT32_MAX ? -1 : int32_t(r);
}

void platformClose(FileHandle file) {
    if (file >= MEMORY_HANDLE_BASE) hostPlatform.memoryHandles.erase(file);
    else close(toFd(file));
}

bool platformDeleteFile(const char* path) {
    std::string p = hostPath(path);
    if (isMemoryPath(p)) {
        auto it = hostPlatform.memoryFiles.find(memoryKey(p));
        if (it == hostPlatform.memoryFiles.end() || it->second.folder) return false;
        hostPlatform.memoryFiles.erase(it);
        return true;
    }
    return unlink(p.c_str()) == 0;
}

// As the NT family renames an open file: a folder is never replaced, and
// without replace an existing name of any kind makes the call fail.
bool platformRenameFile(FileHandle*, const char* from, const char* to, bool replace) {
    ++hostPlatform.renames;
    std::string source = hostPath(from);
    std::string target = hostPath(to);
    bool isFolder = false;
    if (platformPathExists(to, &isFolder) && (!replace || isFolder)) return false;
    if (isMemoryPath(source)) {
        auto it = hostPlatform.memoryFiles.find(memoryKey(source));
        if (it == hostPlatform.memoryFiles.end() || !isMemoryPath(target)) return false;
        HostMemoryFile moved = it->second;
        hostPlatform.memoryFiles.erase(it);
        hostPlatform.memoryFiles[memoryKey(target)] = moved;
        return true;
    }
    return rename(source.c_str(), target.c_str()) == 0;
}

bool platformPathExists(const char* path, bool* isFolder) {
    std::string p = hostPath(path);
    // A search pattern ending in a separator finds nothing on the real system.
    if (!p.empty() && p.back() == '/') return false;
    if (isMemoryPath(p)) {
        std::string key = memoryKey(p);
        auto it = hostPlatform.memoryFiles.find(key);
        bool root = key == HOST_MEMORY_DRIVE;
        if (!root && it == hostPlatform.memoryFiles.end()) return false;
        if (isFolder && (root || it->second.folder)) *isFolder = true;
        return true;
    }
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return false;
    if (isFolder && S_ISDIR(st.st_mode)) *isFolder = true;
    return true;
}

bool platformCreateFolder(const char* path) {
    std::string p = hostPath(path);
    if (isMemoryPath(p)) {
        std::string key = memoryKey(p);
        if (key == HOST_MEMORY_DRIVE || hostPlatform.memoryFiles.count(key) || !memoryParentIsFolder(key))
            return false;
        hostPlatform.memoryFiles[key].folder = true;
        return true;
    }
    return mkdir(p.c_str(), 0755) == 0;
}

uint32_t platformDriveType(const char* root) {
    char letter = char(root[0] & 0xDF);
    if (letter < 'A' || letter > 'Z' || hostPlatform.drives[letter - 'A'].empty()) return 1;
    return 3; // a fixed drive
}

bool platformVolumeLabel(const char* root, char* label, uint32_t capacity) {
    char letter = char(root[0] & 0xDF);
    if (letter < 'A' || letter > 'Z') return false;
    if (hostPlatform.onVolumeLabel) hostPlatform.onVolumeLabel(letter);
    const std::string& value = hostPlatform.labels[letter - 'A'];
    if (value.empty() || capacity == 0) return false;
    std::string cut = value.substr(0, capacity - 1);
    std::copy(cut.begin(), cut.end(), label);
    label[cut.size()] = 0;
    return true;
}

void platformSetFileTimes(FileHandle file, uint16_t dosDate, uint16_t dosTime) {
    struct tm t = {};
    t.tm_year = 80 + (dosDate >> 9);
    t.tm_mon = ((dosDate >> 5) & 0xF) - 1;
    t.tm_mday = dosDate & 0x1F;
    t.tm_hour = dosTime >> 11;
    t.tm_min = (dosTime >> 5) & 0x3F;
    t.tm_sec = (dosTime & 0x1F) * 2;
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    if (HostPlatform::MemoryHandle* handle = memoryHandle(file)) {
        hostPlatform.memoryFiles[handle->path].mtime = when;
        return;
    }
    struct timespec times[2] = {{when, 0}, {when, 0}};
    futimens(toFd(file), times);
}

// POSIX keeps no creation time; access and modification are set.
void platformSetExactFileTimes(FileHandle file, uint64_t, uint64_t accessed, uint64_t modified) {
    constexpr int64_t ticksPerSecond = 10000000;
    constexpr int64_t unixEpochTicks = 116444736000000000LL;
    auto toSpec = [](uint64_t ticks) {
        if (!ticks) return timespec{0, UTIME_OMIT};
        int64_t since = int64_t(ticks) - unixEpochTicks;
        int64_t seconds = since / ticksPerSecond;
        int64_t rest = since % ticksPerSecond;
        if (rest < 0) {
            rest += ticksPerSecond;
            --seconds;
        }
        return timespec{time_t(seconds), long(rest * 100)};
    };
    struct timespec times[2] = {toSpec(accessed), toSpec(modified)};
    futimens(toFd(file), times);
}

void* platformAlloc(uint32_t size) {
    if (hostPlatform.allocationsBeforeFailure == 0) return nullptr;
    if (hostPlatform.allocationsBeforeFailure > 0) --hostPlatform.allocationsBeforeFailure;
    void* block = calloc(1, size ? size : 1);
    if (block) ++hostPlatform.liveAllocations;
    return block;
}

void platformFree(void* block) {
    if (!block) return;
    --hostPlatform.liveAllocations;
    free(block);
}

// The host's texts are ASCII; the conversion leaves them as they are.
void platformOemToAnsi(char*, uint32_t) {}

// The host double's texts are UTF-8 as on the NT family, and ANSI texts are
// taken to be in that form already. Under code page 932 it scans as the
// 9x family does with Shift-JIS texts, so that the double-byte stepping is
// tested natively: lead bytes 0x81-0x9F and 0xE0-0xFC.
bool platformLeadByte(uint8_t byte) {
    return hostPlatform.codePage == 932 && ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

bool platformAnsiToText(char*, uint32_t) { return true; }

// OEM names become UTF-8 as on the NT family, through iconv from the OEM
// code page; where the OEM and ANSI code pages are the same (932, the 9x
// simulation above) they come through as they are, as on 9x.
bool platformNameToText(char* text, uint32_t capacity, bool oem) {
    if (!oem || hostPlatform.oemCodePage == hostPlatform.codePage) return true;
    std::string codePage = "CP" + std::to_string(hostPlatform.oemCodePage);
    iconv_t converter = iconv_open("UTF-8", codePage.c_str());
    if (converter == iconv_t(-1)) return false;
    std::string source = text;
    char* in = source.data();
    size_t inLeft = source.size();
    char* out = text;
    size_t outLeft = capacity - 1;
    size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv_close(converter);
    *out = 0;
    if (done == size_t(-1) || inLeft) {
        text[0] = 0;
        return false;
    }
    return true;
}

bool platformTextToUtf8(char*, uint32_t) { return true; }

uint32_t platformTextUnits(const char* text) {
    uint32_t units = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        if ((*p & 0xC0) != 0x80) ++units;
        if (*p >= 0xF0) ++units;
    }
    return units;
}

int32_t platformMessageBoxCaption(const char* text, const char* caption, uint32_t style) {
    int32_t answer;
    if (!hostPlatform.answers.empty()) {
        answer = hostPlatform.answers.front();
        hostPlatform.answers.erase(hostPlatform.answers.begin());
    } else {
        switch (style & 0xF) {
        case MB_YESNOCANCEL:
        case MB_YESNO: answer = IDYES; break;
        case MB_ABORTRETRYIGNORE: answer = IDABORT; break;
        default: answer = IDOK; break;
        }
    }
    hostPlatform.boxes.push_back({text, style, answer, caption, hostPlatform.filesCreated});
    return answer;
}

void platformMeterSetPos(uint32_t percent) { hostPlatform.meterPositions.push_back(percent); }

void platformShowCurrentEntry(const char* name) { hostPlatform.announced.push_back(name); }

bool platformBusyLoop() {
    ++hostPlatform.busyLoopPasses;
    if (hostPlatform.onBusyLoop) hostPlatform.onBusyLoop();
    return hostPlatform.abortAfterPasses && hostPlatform.busyLoopPasses == hostPlatform.abortAfterPasses;
}

void platformSetWaitCursor(bool waiting) { hostPlatform.waitCursor = waiting; }

bool platformRegisterMeterClass(void*) {
    ++hostPlatform.meterClassRegistrations;
    return true;
}

int32_t runMainDialog(const SettingsRecord&) {
    ++hostPlatform.mainDialogRuns;
    if (hostPlatform.onMainDialog) hostPlatform.onMainDialog();
    return hostPlatform.dialogOutcome;
}

uint32_t platformAnsiCodePage() { return hostPlatform.codePage; }

void* platformCreateFont(int32_t height, uint8_t charSet, uint8_t clipPrecision, uint8_t quality,
                         uint8_t pitchAndFamily, const char* faceName) {
    hostPlatform.fontsCreated.push_back({height, charSet, clipPrecision, quality, pitchAndFamily, faceName});
    return &hostPlatform.fontsCreated;
}


uint32_t platformModuleFileName(char* path, uint32_t capacity) {
    const std::string& p = hostPlatform.modulePath;
    if (p.empty() || p.size() >= capacity) {
        if (capacity) path[0] = 0;
        return 0;
    }
    std::copy(p.begin(), p.end(), path);
    path[p.size()] = 0;
    return uint32_t(p.size());
}

// As the system calls do it: the length without the terminator when the text
// fits, else the capacity it would need.
static uint32_t copyOut(const std::string& text, char* buffer, uint32_t capacity) {
    if (text.size() + 1 > capacity) return uint32_t(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return uint32_t(text.size());
}

// As the system does it: a name between two '%' that is set (and not empty)
// is replaced by its value; anything else stays as it is.
bool platformExpandVariables(const char* text, char* buffer, uint32_t capacity) {
    std::string result;
    for (const char* p = text; *p;) {
        const char* close = *p == '%' ? strchr(p + 1, '%') : nullptr;
        if (close) {
            std::string name(p + 1, close);
            auto it = std::find_if(hostPlatform.environment.begin(), hostPlatform.environment.end(),
                                   [&](const auto& variable) { return variable.first == name; });
            if (it != hostPlatform.environment.end() && !it->second.empty()) {
                result += it->second;
                p = close + 1;
                continue;
            }
        }
        result += *p++;
    }
    return copyOut(result, buffer, capacity) < capacity;
}

uint32_t platformCurrentFolder(char* buffer, uint32_t capacity) {
    return copyOut(hostPlatform.currentFolder, buffer, capacity);
}

uint32_t platformWindowsFolder(char* buffer, uint32_t capacity) {
    return copyOut(hostPlatform.windowsFolder, buffer, capacity);
}

bool platformSetCurrentFolder(const char* path) {
    hostPlatform.currentFolder = path;
    return true;
}

void platformSetErrorMode(uint32_t mode) { hostPlatform.errorMode = mode; }

uint32_t platformVersion() { return hostPlatform.version; }

uint32_t platformProcessId() { return hostPlatform.processId; }

void* platformLoadSystemLibrary(const char* name) {
    for (auto& library : hostPlatform.systemLibraries)
        if (library.first == name) {
            hostPlatform.librariesLoaded.push_back(name);
            return &library;
        }
    return nullptr;
}

void* platformLibraryEntry(void* library, const char* name) {
    auto* entries = &static_cast<std::pair<std::string, std::vector<std::string>>*>(library)->second;
    for (const std::string& entry : *entries)
        if (entry == name) return const_cast<std::string*>(&entry);
    return nullptr;
}

void platformFreeLibrary(void*) { ++hostPlatform.librariesFreed; }

bool platformFindName(const char* path, char* name, uint32_t capacity) {
    for (const auto& entry : hostPlatform.longNames)
        if (entry.first == path) {
            if (entry.second.size() >= capacity) return false;
            std::copy(entry.second.begin(), entry.second.end(), name);
            name[entry.second.size()] = 0;
            return true;
        }
    return false;
}

uint32_t platformUnpredictable() { return hostPlatform.unpredictable++; }

bool platformRunProgram(const char* program, const char* commandLine, const char* folder, int32_t* exitCode) {
    hostPlatform.programsRun.push_back({program, commandLine, folder});
    *exitCode = hostPlatform.programExitCode;
    return hostPlatform.programStarts;
}

void platformRemoveTree(char* path) {
    hostPlatform.treesRemoved.push_back(path);
    std::error_code ignored;
    std::filesystem::remove_all(hostPath(path), ignored);
}

uint32_t hostEndRecordOffset(const char* hostFile) {
    std::vector<uint8_t> bytes;
    int fd = open(hostFile, O_RDONLY);
    if (fd < 0) return 0;
    uint8_t chunk[65536];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    close(fd);
    for (size_t at = bytes.size() >= ZIP_END_RECORD_SIZE ? bytes.size() - ZIP_END_RECORD_SIZE + 1 : 0; at-- > 0;)
        if (readU32(&bytes[at]) == ZIP_SIG_END)
            return at > SEEK_LIMIT ? 0 : uint32_t(at);
    return 0;
}

bool prepareHostExtraction(const char* archive) {
    completeSignatures();
    buildCrcTable();
    loadResourceBlock();
    copyText(Session.sfxPath, archive, PATH_CAPACITY);
    SfxConfig.archiveOffset = 0;
    SfxConfig.endRecordOffset = hostEndRecordOffset(archive);
    Session.archiveFile = platformOpenRead(archive);
    return Session.archiveFile != NO_FILE;
}
