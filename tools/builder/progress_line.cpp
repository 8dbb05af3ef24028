#include "tools/builder/progress_line.h"

namespace {

constexpr auto TERMINAL_INTERVAL = std::chrono::milliseconds(250);
constexpr auto LOG_INTERVAL = std::chrono::seconds(5);

std::string megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(bytes) / 1e6);
    return text;
}

} // namespace

ProgressLine::ProgressLine(FILE* stream, bool terminal, uint64_t totalFiles, uint64_t totalBytes)
    : stream_(stream), terminal_(terminal), totalFiles_(totalFiles), totalBytes_(totalBytes) {}

std::string ProgressLine::text(uint64_t filesDone, uint64_t totalFiles, uint64_t bytesDone, uint64_t totalBytes) {
    return "tolvar-build: compressing: " + std::to_string(filesDone) + " of " + std::to_string(totalFiles) +
           " files, " + megabytes(bytesDone) + " of " + megabytes(totalBytes) + " MB";
}

void ProgressLine::update(uint64_t filesDone, uint64_t bytesDone, Clock::time_point now) {
    if (shown_ && now - last_ < (terminal_ ? Clock::duration(TERMINAL_INTERVAL) : Clock::duration(LOG_INTERVAL)))
        return;
    last_ = now;
    show(filesDone, bytesDone, false);
}

void ProgressLine::finish(uint64_t filesDone, uint64_t bytesDone) { show(filesDone, bytesDone, true); }

void ProgressLine::show(uint64_t filesDone, uint64_t bytesDone, bool last) {
    shown_ = true;
    const std::string line = text(filesDone, totalFiles_, bytesDone, totalBytes_);
    // On a terminal the line is rewritten from its start; the padding clears
    // what a longer earlier line left.
    if (terminal_) std::fprintf(stream_, "\r%s   %s", line.c_str(), last ? "\n" : "");
    else std::fprintf(stream_, "%s\n", line.c_str());
    std::fflush(stream_);
}
