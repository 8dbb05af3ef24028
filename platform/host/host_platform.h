// Controls of the host test double that stands in for Win32 in the host build.
// Tests script the user's answers and read back what the program showed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct HostMessageBox {
    std::string text;
    uint32_t style;
    int32_t answer;
};

struct HostPlatform {
    // Answers given to message boxes in order; when they run out, boxes get
    // OK (for MB_OK), Yes, Retry or OK by default.
    std::vector<int32_t> answers;
    // Every box shown, with the answer it got.
    std::vector<HostMessageBox> boxes;
    // Meter positions sent, and repaints.
    std::vector<uint32_t> meterPositions;
    uint32_t meterRepaints = 0;
    // Entries announced by the status line (Session.displayName at the time).
    std::vector<std::string> announced;
    // Busy loop: called after every write; abortAfterPasses > 0 makes pass
    // number abortAfterPasses report a confirmed abort.
    uint32_t busyLoopPasses = 0;
    uint32_t abortAfterPasses = 0;
    std::function<void()> onBusyLoop;
    // Writes fail (return -1) once this many bytes were written in all; 0: never.
    uint64_t failWritesAfterBytes = 0;
    uint64_t bytesWritten = 0;
    // Allocations fail after this many more successes; -1: never.
    int64_t allocationsBeforeFailure = -1;
    uint32_t liveAllocations = 0;
    // Drive letters ('A'..'Z') mapped to host folders; paths "X:..." resolve
    // there. Unmapped letters are no drive.
    std::string drives[26];
    // Volume labels by drive letter; empty: no readable disk.
    std::string labels[26];
    // Called when a volume label is read (lets a test swap disks).
    std::function<void(char drive)> onVolumeLabel;
    bool waitCursor = false;
};

extern HostPlatform hostPlatform;

// Clears every control and record.
void resetHostPlatform();
// The host path for a program path: "X:" through the drive map, '\' as '/'.
std::string hostPath(const char* path);
