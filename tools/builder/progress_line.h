// The line that tells, on standard error, how far the compression of a large
// folder has come: files and megabytes done of the whole. On a terminal it is
// one line rewritten in place a few times a second; into a file or a pipe a
// line is added every few seconds, so that a log stays short.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    ProgressLine(FILE* stream, bool terminal, uint64_t totalFiles, uint64_t totalBytes);
    // Shows the counts when the last line is old enough.
    void update(uint64_t filesDone, uint64_t bytesDone, Clock::time_point now = Clock::now());
    // Shows the final counts and ends the line.
    void finish(uint64_t filesDone, uint64_t bytesDone);

    static std::string text(uint64_t filesDone, uint64_t totalFiles, uint64_t bytesDone, uint64_t totalBytes);

private:
    void show(uint64_t filesDone, uint64_t bytesDone, bool last);

    FILE* stream_;
    bool terminal_;
    uint64_t totalFiles_;
    uint64_t totalBytes_;
    bool shown_ = false;
    Clock::time_point last_{};
};

// Inputs from this size on show the line; the exhaustive search of --smallest
// is about a hundred times slower and shows it from a megabyte on.
constexpr uint64_t PROGRESS_FROM_BYTES = 16u << 20;
constexpr uint64_t PROGRESS_FROM_BYTES_SMALLEST = 1u << 20;
