// Shared helpers of the host tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Resets every record and the platform double (resetSession) and builds the
// CRC table, as start-up does before anything is read.
void prepareHostSession();

// Runs body under an armed abort frame, as the program's two resumption
// points do; returns 0 when body returned, else the abort code raised.
int32_t runUnderAbortFrame(void (*body)(void* context), void* context);

template <typename F> int32_t runGuarded(F&& f) {
    return runUnderAbortFrame([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

std::vector<uint8_t> readHostFile(const std::string& path);
