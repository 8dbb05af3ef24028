// Controls of the host test double that stands in for Win32 in the host build.
// Tests script the user's answers and read back what the program showed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct HostMessageBox {
    std::string text;
    uint32_t style;
    int32_t answer;
    std::string caption;
    // HostPlatform.filesCreated when the box was shown.
    uint32_t filesCreatedBefore = 0;
};

// A font the program asked for, field by field.
struct HostFont {
    int32_t height;
    uint8_t charSet;
    uint8_t clipPrecision;
    uint8_t quality;
    uint8_t pitchAndFamily;
    std::string faceName;
};

// A drive root that is this text keeps the drive in memory instead of a host
// folder: files and folders live in HostPlatform.memoryFiles. The fuzz
// targets' scratch drive is one, where a real folder would cost more than the
// extraction itself.
constexpr const char* HOST_MEMORY_DRIVE = "memory:";

// A file or folder of a memory drive.
struct HostMemoryFile {
    bool folder = false;
    std::vector<uint8_t> bytes;
    int64_t mtime = 0;
};

struct HostPlatform {
    // Answers given to message boxes in order; when they run out, boxes get
    // OK (for MB_OK), Yes, Abort or OK by default: a question nobody scripted
    // never loops.
    std::vector<int32_t> answers;
    // Every box shown, with the answer it got.
    std::vector<HostMessageBox> boxes;
    // Meter positions sent.
    std::vector<uint32_t> meterPositions;
    // Entries announced by the status line (their display names).
    std::vector<std::string> announced;
    // Busy loop: called after every write; abortAfterPasses > 0 makes pass
    // number abortAfterPasses report a confirmed abort.
    uint32_t busyLoopPasses = 0;
    uint32_t abortAfterPasses = 0;
    std::function<void()> onBusyLoop;
    // Writes fail (return -1) once this many bytes were written in all; 0: never.
    uint64_t failWritesAfterBytes = 0;
    uint64_t bytesWritten = 0;
    // Files created (platformCreateFile succeeded) and renamed (put in place).
    uint32_t filesCreated = 0;
    uint32_t renames = 0;
    // Allocations fail after this many more successes; -1: never.
    int64_t allocationsBeforeFailure = -1;
    uint32_t liveAllocations = 0;
    // Drive letters ('A'..'Z') mapped to host folders; paths "X:..." resolve
    // there. Unmapped letters are no drive.
    std::string drives[26];
    // Volume labels by drive letter; empty: no readable disk.
    std::string labels[26];
    // The contents of the memory drives, by their normalized host path
    // ("memory:/out/a.txt"; ".." resolved, a climb above the root kept as
    // "memory:/../"); and the open files on them, by handle.
    std::map<std::string, HostMemoryFile> memoryFiles;
    struct MemoryHandle {
        std::string path;
        uint64_t position;
    };
    std::map<intptr_t, MemoryHandle> memoryHandles;
    // Called when a volume label is read (lets a test swap disks).
    std::function<void(char drive)> onVolumeLabel;
    bool waitCursor = false;

    // The process as start-up sees it.
    uint32_t codePage = 1252;
    // The OEM code page, in which names without a Unicode form are read.
    uint32_t oemCodePage = 437;
    uint32_t version = 0x1DB10106; // an NT-family system, major version 6
    uint32_t processId = 0x1234;
    // The running program's path; empty: it cannot be had.
    std::string modulePath = "C:\\sfx\\sfx.exe";
    // Long forms by the path asked for (the last component's long name).
    std::vector<std::pair<std::string, std::string>> longNames;
    // System libraries present, and the entry points each one offers.
    std::vector<std::pair<std::string, std::vector<std::string>>> systemLibraries = {
        {"Shell32.dll", {"SHBrowseForFolder", "SHGetMalloc", "SHGetPathFromIDList"}}};
    std::vector<std::string> librariesLoaded;
    uint32_t librariesFreed = 0;
    std::vector<HostFont> fontsCreated;
    std::string currentFolder;
    // Environment variables by name (unset when absent), and the Windows folder.
    std::vector<std::pair<std::string, std::string>> environment;
    std::string windowsFolder = "C:\\WINDOWS";
    uint32_t errorMode = 0;
    uint32_t meterClassRegistrations = 0;
    uint32_t mainDialogRuns = 0;
    // Called when the main dialog would run (lets a test look at the session
    // then); the dialog then ends with dialogOutcome.
    std::function<void()> onMainDialog;
    int32_t dialogOutcome = 0;

    // The program run after unpacking: each start asked for, whether it
    // starts, and the exit code it ends with.
    struct ProgramRun {
        std::string program;
        std::string commandLine;
        std::string folder;
    };
    std::vector<ProgramRun> programsRun;
    bool programStarts = true;
    int32_t programExitCode = 0;
    // What platformUnpredictable gives next (then one more each call).
    uint32_t unpredictable = 0x5EED0000;
    // Folders removed with their contents, as named.
    std::vector<std::string> treesRemoved;
};

extern HostPlatform hostPlatform;

// Clears every control and record.
void resetHostPlatform();
// Start-up as the program does it, for what an extraction run on a plain ZIP
// archive needs: the signatures, the CRC table, the catalogue, the archive
// open as the program's own file from offset 0 with its end record where
// the builder would have recorded it. False when the archive cannot be
// opened.
bool prepareHostExtraction(const char* archive);
// Where the builder would record the end record of the ZIP archive in the
// host file (SfxConfig.endRecordOffset): the last end-record signature with
// the record's 22 bytes after it, or 0 when there is none.
uint32_t hostEndRecordOffset(const char* hostFile);
// The host path for a program path: "X:" through the drive map, '\' as '/'.
std::string hostPath(const char* path);
