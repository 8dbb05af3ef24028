// Helpers shared by the fuzz targets: the way a target reports a finding,
// an armed abort frame around a body (as the program's resumption points do),
// the input as a file the host double can open, and reading fields from the
// front of the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "runtime/abort.h"

// Reports a finding and stops the run (libFuzzer keeps the input).
[[noreturn]] inline void fuzzFinding(const char* target, const char* what, const std::string& detail = "") {
    fprintf(stderr, "%s: %s %s\n", target, what, detail.c_str());
    abort();
}

// Runs body under an armed abort frame; 0 when it returned, else the abort code.
template <typename F> int32_t guarded(F&& body) {
    AbortFrame frame;
    volatile int32_t code = ARM_ABORT_FRAME(frame);
    if (code == 0) body();
    leaveAbortFrame(&frame);
    return code;
}

// The input as a file in memory, at a path the host double opens.
inline std::string memoryFile(const char* target, const uint8_t* data, size_t size) {
    static int fd = -1;
    if (fd < 0) fd = memfd_create(target, 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != ssize_t(size)))
        fuzzFinding(target, "cannot write the memory file");
    return "/proc/self/fd/" + std::to_string(fd);
}

// Takes a little-endian field from the front of the input (zeros past its end).
inline uint32_t takeU32(const uint8_t*& data, size_t& size) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) v |= uint32_t(*data) << (8 * i);
    return v;
}
